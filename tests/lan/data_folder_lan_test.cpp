// One application per data folder: a second start on a folder in use leaves before it opens the
// database or a LAN server, and the first goes on as if nothing happened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;

namespace {

// Descriptors of this process open on the database file or its -wal and -shm files.
int descriptors_on(const std::string& db_path) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(db_path)) ++n;
  }
  return n;
}

TEST(DataFolderLan, ASecondStartOnTheSameFolderLeavesTheFirstUntouched) {
  LanEnv first;
  ASSERT_TRUE(app::claim_data_folder(first.app));
  auto uid = first.add_user("tablet");
  auto token = first.add_token(uid, "folder-token");
  ASSERT_TRUE(first.start());
  auto before = https(first.port, "GET", "/api/users", bearer(token));
  ASSERT_EQ(before.status, 200) << before.body;
  const std::string db_path = first.db.state->pool->path();
  const int open_before = descriptors_on(db_path);
  const auto port_before = first.status();

  commands::RecordingEventSink events;
  app::App second;
  second.platform = &first.platform;
  second.events = &events;
  second.runtime = std::make_unique<commands::Runtime>(1);
  auto r = app::setup_app(second, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), app::kAlreadyRunning);
  EXPECT_FALSE(second.state) << "the second start opened the database";
  EXPECT_FALSE(second.data_folder_lock);
  second.runtime->shutdown();
  EXPECT_EQ(descriptors_on(db_path), open_before) << "the second start opened the database file";

  // The first: its server, its pool and its rows as before, and it still writes.
  EXPECT_EQ(first.status(), port_before);
  auto again = https(first.port, "GET", "/api/users", bearer(token));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, before.body);
  auto h = bearer(token);
  h.emplace_back("Content-Type", "application/json");
  EXPECT_EQ(https(first.port, "POST", "/api/storage-types", h, R"({"name": "Abbattitore"})").status, 200);
  EXPECT_EQ(first.scalar("SELECT COUNT(*) FROM storage_types WHERE name = 'Abbattitore'"), 1);
  EXPECT_EQ(first.text("PRAGMA integrity_check"), "ok");

  // Once the first lets the folder go, a start on it goes ahead.
  first.stop();
  first.app.data_folder_lock.reset();
  first.db.state->pool->close();
  app::App third;
  third.platform = &first.platform;
  third.events = &events;
  third.runtime = std::make_unique<commands::Runtime>(1);
  auto t = app::setup_app(third, nullptr);
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(third.state);
  third.runtime->shutdown();
  third.state->pool->close();
}

// A later start asks the process holding the folder to show its window, and leaves.
TEST(DataFolderLan, ALaterStartAsksTheRunningOneToPresentItsWindow) {
  test::TempDir dir;
  const auto folder = dir.path() / "data";
  auto first = app::lock_data_folder(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(app::ask_running_to_present(folder)) << "nobody answers before the first listens";
  std::atomic<int> presented{0};
  (*first)->answer_later_starts([&] { ++presented; });

  auto second = app::lock_data_folder(folder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), app::kAlreadyRunning);
  EXPECT_TRUE(app::ask_running_to_present(folder));
  EXPECT_TRUE(app::ask_running_to_present(folder));
  EXPECT_EQ(presented.load(), 2);

  // Gone with the first: the folder is free again and nobody answers.
  first->reset();
  EXPECT_FALSE(std::filesystem::exists(folder / app::kDataFolderSocketFile));
  EXPECT_FALSE(app::ask_running_to_present(folder));
  EXPECT_TRUE(app::lock_data_folder(folder));
}

}  // namespace
