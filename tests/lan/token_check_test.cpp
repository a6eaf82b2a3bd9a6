// The bearer-token check answers from memory for tokens in use, yet every change to users or
// tokens counts from the next request on, whichever way it is written.
#include <gtest/gtest.h>

#include "support/lan_fixture.h"
#include "repositories/access_token_repository.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

struct TokenCheckTest : ::testing::Test {
  LanEnv env;
  int64_t uid = 0;
  void SetUp() override {
    uid = env.add_user("mrossi");
    env.add_token(uid, "tok-a");
    ASSERT_TRUE(env.start());
  }
  int status(const std::string& token) { return https(env.port, "GET", "/api/users", bearer(token)).status; }
  void sql(const std::string& statement) {
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->execute(statement).has_value()) << statement;
  }
};

}  // namespace

TEST_F(TokenCheckTest, EveryWriteCountsFromTheNextRequest) {
  struct Step {
    std::string write;
    int status;
  };
  std::vector<Step> steps = {
      {"", 200},
      {"UPDATE access_tokens SET active = 0 WHERE token_hash = '" +
           services::access_token_service::hash_token("tok-a") + "'",
       401},
      {"UPDATE access_tokens SET active = 1", 200},
      {"UPDATE users SET active = 0", 401},
      {"UPDATE users SET active = 1", 200},
      {"UPDATE access_tokens SET expires_at = '2000-01-01 00:00:00'", 401},
      {"UPDATE access_tokens SET expires_at = NULL", 200},
      {"DELETE FROM access_tokens", 401},
  };
  for (const auto& s : steps) {
    if (!s.write.empty()) sql(s.write);
    EXPECT_EQ(status("tok-a"), s.status) << s.write;
    EXPECT_EQ(status("tok-a"), s.status) << s.write << " (again, from memory)";
  }
}

TEST_F(TokenCheckTest, AWriteInsideATransactionCountsOnceCommitted) {
  EXPECT_EQ(status("tok-a"), 200);
  auto tx = env.db.state->pool->begin_immediate();
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE((*tx)->execute("UPDATE users SET active = 0").has_value());
  // Not committed yet: the other connections still see the user active, and may keep that.
  EXPECT_EQ(status("tok-a"), 200);
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(status("tok-a"), 401);
}

TEST_F(TokenCheckTest, RevokedThroughTheRepositoryIsRefusedAtOnce) {
  auto other = env.add_user("ospite");
  env.add_token(other, "tok-b");
  EXPECT_EQ(status("tok-b"), 200);
  auto c = env.db.state->pool->acquire();
  ASSERT_TRUE(c.has_value());
  auto tokens = repositories::access_token_repository::list_tokens(**c);
  ASSERT_TRUE(tokens.has_value());
  int64_t id = 0;
  for (const auto& t : *tokens)
    if (t.user_id == other) id = t.id;
  ASSERT_NE(id, 0);
  ASSERT_TRUE(repositories::access_token_repository::revoke_token(**c, id).has_value());
  EXPECT_EQ(status("tok-b"), 401);
  EXPECT_EQ(status("tok-a"), 200);
}
