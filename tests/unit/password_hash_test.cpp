/*
 * Checks password hashing against the Argon2 reference library in both directions: it reads the
 * strings made here, and strings it made are verified here. Verification has two steps,
 * parse_phc() and then verify_password(). Text that is not a PHC string fails in the first step
 * with a named error; one that is well formed but cannot be computed passes it and gives
 * CannotVerify in the second. The remaining tests cover the Base64 form used in these strings and
 * the counting of characters.
 */
#include "services/password_hash.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "services/user_service.h"

namespace us = mirelva::services::user_service;

namespace {

// A PHC string made by the reference library with the given algorithm and version.
std::string reference_hash(argon2_type type, uint32_t version, const std::string& password) {
  // A fixed salt makes each string repeatable, so a failure shows the same text on every run.
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char encoded[256];
  // Two passes over 1024 KiB with one lane, far less memory than the 19456 of new hashes, keep the
  // many calls quick. The null pointer asks for no raw hash, only for the encoded string.
  int rc = argon2_hash(2, 1024, 1, password.data(), password.size(), salt, sizeof salt, nullptr, 32, encoded,
                       sizeof encoded, type, version);
  EXPECT_EQ(rc, ARGON2_OK);
  return encoded;
}

us::Verification verify(const std::string& password, const std::string& phc) {
  auto p = us::parse_phc(phc);
  // A string that does not parse already fails the test here, so a test that expects CannotVerify
  // cannot pass by way of a parse error.
  EXPECT_TRUE(p.has_value()) << phc << " -> " << (p ? "" : p.error());
  if (!p) return us::Verification::CannotVerify;
  return us::verify_password(password, *p);
}

}  // namespace

TEST(PasswordHashTest, NewHashesAreArgon2idPhcStringsWithAFreshSalt) {
  auto a = us::hash_password("correct horse");
  auto b = us::hash_password("correct horse");
  ASSERT_TRUE(a && b);
  // Without padding, a 16-byte salt takes 22 characters and a 32-byte hash takes 43. With 30
  // characters of algorithm, version and parameters and a "$" before each of the two, that makes
  // 30 + 23 + 44 = 97.
  const std::regex shape(R"(^\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}$)");
  for (const auto& h : {*a, *b}) {
    EXPECT_EQ(h.size(), 97u) << h;
    EXPECT_TRUE(std::regex_match(h, shape)) << h;
  }
  // The password is the same, so only a fresh salt can make the strings differ.
  EXPECT_NE(*a, *b);
  // The reference library reads our strings and agrees on the password.
  EXPECT_EQ(argon2id_verify(a->c_str(), "correct horse", 13), ARGON2_OK);
  EXPECT_NE(argon2id_verify(a->c_str(), "correct horsE", 13), ARGON2_OK);
  EXPECT_EQ(verify("correct horse", *a), us::Verification::Match);
  // The password is taken as typed: a trailing space is not trimmed.
  EXPECT_EQ(verify("correct horse ", *a), us::Verification::Mismatch);
  EXPECT_EQ(verify("", *a), us::Verification::Mismatch);
}

TEST(PasswordHashTest, VerificationFollowsTheAlgorithmAndVersionTheStringNames) {
  struct Case {
    argon2_type type;
    uint32_t version;
  };
  for (auto c : {Case{Argon2_id, 0x13}, Case{Argon2_id, 0x10}, Case{Argon2_i, 0x13}, Case{Argon2_i, 0x10},
                 Case{Argon2_d, 0x13}, Case{Argon2_d, 0x10}}) {
    // 0x13 is written as v=19 and 0x10 as v=16. The algorithm and version have to be read from the
    // string, since the same password and salt give another hash under each pair.
    auto h = reference_hash(c.type, c.version, "pässwörd");
    SCOPED_TRACE(h);
    EXPECT_EQ(verify("pässwörd", h), us::Verification::Match);
    EXPECT_EQ(verify("passwörd", h), us::Verification::Mismatch);
  }
  // No version field means version 16.
  auto v16 = reference_hash(Argon2_i, 0x10, "segreto123");
  auto no_version = std::regex_replace(v16, std::regex(R"(\$v=16)"), "");
  EXPECT_EQ(verify("segreto123", no_version), us::Verification::Match);
  // The same string claiming version 19 does not verify.
  auto wrong_version = std::regex_replace(v16, std::regex(R"(\$v=16)"), "$v=19");
  // Version 19 is known, so the hash is computed and simply differs: Mismatch, not CannotVerify.
  EXPECT_EQ(verify("segreto123", wrong_version), us::Verification::Mismatch);
}

TEST(PasswordHashTest, StringsThatParseButCannotBeVerified) {
  // Made from "x", the password checked below, so in the cases built on its tail only the altered
  // name or version can be to blame.
  auto good = reference_hash(Argon2_id, 0x13, "x");
  auto tail = good.substr(good.find("$m="));  // $m=...$salt$hash
  for (const std::string& s : std::vector<std::string>{
           "$argon2x$v=19" + tail,                                                       // unknown Argon2 variant
           "$pbkdf2-sha256$i=1000$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo",                         // another algorithm
           "$argon2id$v=18" + tail,                                                      // unknown version
           std::string("$argon2id$v=19$m=19456,t=2$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo"),  // p missing
           std::string("$argon2id$v=19$m=19456,t=2,p=1,keyid=abc$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo"),
           std::string("$argon2id$v=19$m=1,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNo"),  // memory too small
           std::string("$argon2id$v=19$m=19456,t=2,p=1"),                                // no salt or hash
           std::string("$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0"),               // no hash
       }) {
    SCOPED_TRACE(s);
    EXPECT_EQ(verify("x", s), us::Verification::CannotVerify);
  }
}

// Parsing judges form, not whether the values can be used: m=1 is accepted here and refused only
// at verification. Names are case-sensitive, a repeated parameter is reported as a bad name, and a
// bad character has one error in the salt and another in the hash.
TEST(PasswordHashTest, TextsThatAreNotPhcStringsNameTheirFailure) {
  struct Case {
    std::string text;
    std::string failure;
  };
  for (const auto& c : std::vector<Case>{
           {"", "PhcStringField"},
           {"password", "PhcStringField"},
           {"$", "PhcStringField"},
           {"$Argon2id$v=19$m=1,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "Algorithm"},
           {"$argon2id$v=x$m=1,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "Version"},
           {"$argon2id$v=19$M=1,t=1,p=1$c2FsdHNhbHQ$aGFzaA", "ParamNameInvalid"},
           {"$argon2id$v=19$m=1,m=1$c2FsdHNhbHQ$aGFzaA", "ParamNameInvalid"},
           {"$argon2id$v=19$m=1,t=,p=1$c2FsdHNhbHQ$aGFzaA", "ParamValueInvalid"},
           {"$argon2id$v=19$m=1,t=1,p=1$c2F*dHNhbHQ$aGFzaA", "SaltInvalid"},
           {"$argon2id$v=19$m=1,t=1,p=1$c2FsdHNhbHQ$aGFz!A", "B64Encoding"},
           {"$argon2id$v=19$m=1,t=1,p=1$c2FsdHNhbHQ$aGFzaA$more", "PhcStringTrailingData"},
       }) {
    auto p = us::parse_phc(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error(), c.failure) << c.text;
  }
}

TEST(PasswordHashTest, Base64IsUnpaddedStandardAndCanonical) {
  const unsigned char bytes[] = {0xfb, 0xff, 0x00, 0x10, 0x83};
  // Lengths 0 to 5 cover every remainder of a division by three, hence each way in which an
  // encoding can end.
  for (size_t n = 0; n <= sizeof bytes; ++n) {
    auto enc = us::b64_encode(bytes, n);
    EXPECT_EQ(enc.find('='), std::string::npos);
    auto dec = us::b64_decode(enc);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, std::vector<unsigned char>(bytes, bytes + n));
  }
  // The bits of fb ff 00 split into 62, 63, 60 and 0, which are "+", "/", "8" and "A"; the
  // URL-safe alphabet would differ in the first two.
  EXPECT_EQ(us::b64_encode(bytes, 3), "+/8A");
  EXPECT_FALSE(us::b64_decode("QQ=="));  // padding is not part of the form
  // "QR" is 010000 010001: the first eight bits are 0x41 and the last four, 0001, are left over.
  // Accepting them would let two texts stand for the same byte.
  EXPECT_FALSE(us::b64_decode("QR"));    // leftover bits must be zero
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(us::b64_decode("Q"));
}

TEST(PasswordHashTest, LengthCountsCharactersNotBytes) {
  EXPECT_EQ(us::text_length(""), 0u);
  EXPECT_EQ(us::text_length("abcdefgh"), 8u);
  // Six accented letters of two bytes, the euro sign of three and "x" of one make 12 + 3 + 1 = 16
  // bytes.
  EXPECT_EQ(us::text_length("àèìòùé€x"), 8u);  // 16 bytes, 8 characters
}
