// check_for_updates and install_update through the dispatcher, against an update server over
// HTTPS on loopback with a throwaway signing key; the installed tree is a temporary folder.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "shell/core/updater.h"
#include "support/dispatcher_fixture.h"
#include "support/update_server.h"

namespace mirelva::test {
namespace {

namespace fs = std::filesystem;
using commands::Json;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hardware name the kernel reports, for example x86_64. The manifest's platform key and the
// arch value in the update query must both match it.
std::string machine() {
  utsname u{};
  ::uname(&u);
  return u.machine;
}

// Each test has an installed tree in a temporary folder, a signing key and an update server.
// offer() publishes a package with its manifest, the command then runs through the dispatcher, and
// the test looks at the answer, the files on disk and the progress events. The running version
// stays 4.5.4 even after an install, because only the configuration holds it, so a test can
// install 4.6.0 more than once.
class UpdateCommands : public DispatcherTest {
 protected:
  // The members below are already built when this body runs, so the server can give its endpoint
  // and the signer its key. config is a reference, so the assignments change what the commands
  // read.
  UpdateCommands() {
    install_dir = tmp.path() / "mirelva";
    fs::create_directories(install_dir / "locales");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(install_dir / "mirelva") << "old executable";
    std::ofstream(install_dir / "locales" / "it.json") << "{}";
    auto& config = app.context.config;
    config.version = "4.5.4";
    config.updater.endpoints = {server.endpoint()};
    config.updater.pubkey = signer.public_key_base64();
    config.updater.ca_file = server.ca_file();
    config.updater.install_dir = install_dir;
  }

  // A manifest offering `version` for this machine, with the package served by the test server.
  std::string manifest(const std::string& version, std::optional<std::string> notes, const std::string& signature) {
    Json m = {{"version", version}, {"pub_date", "2026-12-01T09:00:00Z"}};
    // Without notes the key is left out of the manifest altogether, not sent as null.
    if (notes) m["notes"] = *notes;
    m["platforms"]["linux-" + machine()] = {{"url", server.package_url()}, {"signature", signature}};
    return m.dump();
  }
  // Offers version 4.6.0 as the given package, signed by the test key unless told otherwise.
  void offer(const std::string& package, bool announce_length = true, std::optional<std::string> signature = {}) {
    // The default signature covers exactly the bytes being served, so a refusal after a plain
    // offer() has a cause other than the signature.
    server.set_package(package, announce_length);
    server.set_manifest(200, manifest("4.6.0", "Correzioni", signature.value_or(signer.sign(package))));
  }
  // Collects every progress event since the test began. Nothing is cleared between commands, so
  // callers compare sizes or split the list at the "done" events.
  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& e : events.events())
      if (e.name == "update:progress") out.push_back(Json::parse(e.payload.dump()));
    return out;
  }
  static std::string new_tree() {
    // Type '5' marks a directory in tar. The src/db folders have no entry of their own, so
    // unpacking has to create the parents of a file. The member names start with "./", and the
    // install has to resolve them to the same paths as names without it.
    return tar_gz({{.name = "./", .type = '5'},
                   {.name = "./mirelva", .data = "new executable", .mode = 0755},
                   {.name = "./locales/", .type = '5'},
                   {.name = "./locales/it.json", .data = R"({"ciao":"ciao"})"},
                   {.name = "./src/db/mirelva-empty-db.sqlite3", .data = std::string(20000, 'x')}});
  }

  // Built in this order and destroyed in reverse, so the server stops before the temporary folder
  // goes away.
  TempDir tmp;
  fs::path install_dir;
  TestSigner signer;
  UpdateServer server;
};

TEST_F(UpdateCommands, NoNewerVersion) {
  // No content, or a manifest whose version is not above the running one: nothing to install.
  for (auto [status, body] : std::vector<std::pair<int, std::string>>{
           {204, ""}, {200, manifest("4.5.4", "x", "sig")}, {200, manifest("4.5.4-rc.1", std::nullopt, "sig")}}) {
    server.set_manifest(status, body);
    EXPECT_EQ(ok("check_for_updates"), Json({{"update_available", false},
                                             {"new_version", nullptr},
                                             {"notes", nullptr},
                                             {"message", "Sei aggiornato all'ultima versione."}}))
        << body;
    // install_update looks at the manifest itself and needs no earlier check. "sig" is no real
    // signature, yet the answer is that there is no update, so the version is judged before any
    // package or signature.
    EXPECT_EQ(err("install_update"), Json("Nessun aggiornamento disponibile."));
  }
  // The query names the running version, the architecture and the target, here as left by the last
  // install_update.
  EXPECT_EQ(server.last_query(), "arch=" + machine() + ";current_version=4.5.4;target=linux;");
  EXPECT_TRUE(progress().empty());
}

TEST_F(UpdateCommands, NewerVersionWithAndWithoutNotes) {
  server.set_manifest(200, manifest("4.6.0", "Nuove etichette", "sig"));
  EXPECT_EQ(ok("check_for_updates"), Json({{"update_available", true},
                                           {"new_version", "4.6.0"},
                                           {"notes", "Nuove etichette"},
                                           {"message", "Aggiornamento disponibile: v4.6.0"}}));
  // Version parts compare as numbers: 10 is above 4, although "4.5.10" sorts below "4.5.4" as
  // text.
  server.set_manifest(200, manifest("4.5.10", std::nullopt, "sig"));
  EXPECT_EQ(ok("check_for_updates"), Json({{"update_available", true},
                                           {"new_version", "4.5.10"},
                                           {"notes", nullptr},
                                           {"message", "Aggiornamento disponibile: v4.5.10"}}));
}

TEST_F(UpdateCommands, InstallSwapsTheTreeAndKeepsTheOldOne) {
  std::string pkg = new_tree();
  offer(pkg);
  EXPECT_EQ(ok("install_update"), Json("Aggiornamento installato. L'applicazione verrà riavviata."));

  EXPECT_EQ(read_file(install_dir / "mirelva"), "new executable");
  EXPECT_EQ(read_file(install_dir / "locales" / "it.json"), R"({"ciao":"ciao"})");
  EXPECT_EQ(fs::file_size(install_dir / "src/db/mirelva-empty-db.sqlite3"), 20000u);
  // The replaced tree stays next to the new one under the .previous name, while the working folder
  // and the download are gone.
  EXPECT_EQ(read_file(tmp.path() / "mirelva.previous" / "mirelva"), "old executable");
  EXPECT_FALSE(fs::exists(tmp.path() / ".mirelva.new"));
  EXPECT_FALSE(fs::exists(tmp.path() / ".mirelva.download")) << "the downloaded package file goes at the end";

  auto p = progress();
  ASSERT_GE(p.size(), 2u);
  uint64_t last = 0;
  // Stops one short of the end, because the last event is "done" and has no counts. downloaded is
  // a running total, so it must grow with every event and end at the package size.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    EXPECT_EQ(p[i]["total"], pkg.size());
    EXPECT_GT(p[i]["downloaded"].get<uint64_t>(), last);
    last = p[i]["downloaded"].get<uint64_t>();
  }
  EXPECT_EQ(last, pkg.size());
  EXPECT_EQ(p.back(), Json({{"done", true}}));
}

TEST_F(UpdateCommands, UnknownLengthGivesNullTotalsAndTwoInstallsCountFromZero) {
  // Big enough to arrive in several chunks.
  std::string filler;
  // The numbers start 0, 7919, 5831 and repeat only after 10007 of them, roughly 38,900
  // characters. That is more than deflate's 32 KiB window, so the repeats do not compress away.
  // The largest product, 59999 * 7919, still fits in an int.
  for (int i = 0; i < 60000; ++i) filler += std::to_string(i * 7919 % 10007);
  std::string pkg = tar_gz({{.name = "mirelva", .data = filler, .mode = 0755}});
  offer(pkg, /*announce_length=*/false);
  ASSERT_TRUE(call("install_update"));
  // The second install goes ahead because the configured version is still 4.5.4.
  ASSERT_TRUE(call("install_update"));

  auto p = progress();
  // Starts with one open run. Each "done" closes the current run and opens another, so two
  // installs leave three entries, the last one empty.
  std::vector<std::vector<uint64_t>> runs(1);
  for (const auto& e : p) {
    if (e.contains("done")) {
      runs.emplace_back();
      continue;
    }
    EXPECT_TRUE(e["total"].is_null());
    runs.back().push_back(e["downloaded"].get<uint64_t>());
  }
  ASSERT_EQ(runs.size(), 3u);  // two runs, each closed by "done"
  for (int r = 0; r < 2; ++r) {
    ASSERT_GE(runs[r].size(), 2u) << "several chunks expected";
    // A count carried over from the first install would start the second run at or above the
    // package size.
    EXPECT_LT(runs[r].front(), pkg.size());
    EXPECT_EQ(runs[r].back(), pkg.size());
  }
  EXPECT_EQ(read_file(install_dir / "mirelva"), filler);
}

TEST_F(UpdateCommands, BadSignatureSendsDoneThenFailsAndInstallsNothing) {
  std::string pkg = new_tree();
  TestSigner stranger;
  // Three signatures that must fail: one from an unknown key, one from the right key over other
  // bytes, and one whose trusted comment was edited. The edit keeps the length, so only the
  // content differs.
  std::string other_key = stranger.sign(pkg);
  std::string tampered = signer.sign(pkg);
  tampered.replace(tampered.find("timestamp:"), 10, "timestamp;");  // trusted comment changed
  for (const auto& sig : {other_key, signer.sign(pkg + "x"), tampered}) {
    offer(pkg, true, sig);
    size_t before = progress().size();
    auto e = err("install_update");
    ASSERT_TRUE(e.is_string());
    EXPECT_TRUE(e.get<std::string>().starts_with("Errore durante il download/installazione: ")) << e;
    auto p = progress();
    ASSERT_GT(p.size(), before);
    // "done" marks the end of the download, not a successful install: it is sent before the
    // signature is refused.
    EXPECT_EQ(p.back(), Json({{"done", true}}));
    EXPECT_EQ(read_file(install_dir / "mirelva"), "old executable");
    // No .previous tree means that the swap was never started.
    EXPECT_FALSE(fs::exists(tmp.path() / "mirelva.previous"));
  }
}

TEST_F(UpdateCommands, BothSignatureFormsAreAccepted) {
  // The second pass installs while the .previous tree from the first is still there, so replacing
  // an older copy is covered as well.
  for (bool prehashed : {true, false}) {
    std::string pkg = new_tree();
    offer(pkg, true, signer.sign(pkg, prehashed));
    EXPECT_TRUE(call("install_update")) << prehashed;
  }
}

TEST_F(UpdateCommands, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::vector<TarMember> members;
  };
  // Tar types: '1' hard link, '2' symbolic link, '3' character device, '5' directory. In the
  // link-through-a-link case d/up leads to the tree's root. Read as text, d/up/.. is just d, but
  // followed on disk it is the parent of the root. The deeper chain works alike: a/esc reads as
  // a/etc, yet following a/b/up first and then going up twice ends outside.
  std::vector<Case> cases = {
      {"absolute", {{.name = "/tmp/evil", .data = "x"}}},
      {"dot-dot", {{.name = "locales/../../evil", .data = "x"}}},
      {"link out", {{.name = "data", .type = '2', .link = "../../etc"}}},
      {"absolute link", {{.name = "passwd", .type = '2', .link = "/etc/passwd"}}},
      {"hard link out", {{.name = "h", .type = '1', .link = "../outside"}}},
      {"device", {{.name = "dev", .type = '3'}}},
      {"member under a link",
       {{.name = "inside", .type = '2', .link = "locales"}, {.name = "inside/x.json", .data = "x"}}},
      // Each link stays inside on its own; the second walks through the first out of the tree.
      {"link through a link",
       {{.name = "d/", .type = '5'},
        {.name = "d/up", .type = '2', .link = ".."},
        {.name = "out", .type = '2', .link = "d/up/.."}}},
      {"link chain deeper",
       {{.name = "a/b/", .type = '5'},
        {.name = "a/b/up", .type = '2', .link = "../.."},
        {.name = "a/esc", .type = '2', .link = "b/up/../../etc"}}},
  };
  for (const auto& c : cases) {
    // An ordinary member comes first, so an install that unpacked while checking would already
    // have written it when it met the bad one.
    std::vector<TarMember> members = {{.name = "mirelva", .data = "new executable"}};
    members.insert(members.end(), c.members.begin(), c.members.end());
    offer(tar_gz(members));
    auto e = err("install_update");
    EXPECT_TRUE(e.get<std::string>().starts_with("Errore durante il download/installazione: ")) << c.what;
    // The text must speak of the archive. The package is correctly signed, so a signature or
    // version error here would mean the member check was never reached.
    EXPECT_NE(e.get<std::string>().find("nell'archivio"), std::string::npos) << c.what << ": " << e;
    EXPECT_EQ(read_file(install_dir / "mirelva"), "old executable") << c.what;
    EXPECT_FALSE(fs::exists(tmp.path() / ".mirelva.new")) << c.what;
    // "locales/../../evil" resolved from the installed tree, or from a folder beside it, would
    // land exactly here.
    EXPECT_FALSE(fs::exists(tmp.path() / "evil")) << c.what;
  }
  // A link that stays inside the tree is fine.
  offer(tar_gz({{.name = "mirelva", .data = "new executable"},
                {.name = "locales/it.json", .data = "{}"},
                {.name = "lingue", .type = '2', .link = "locales"}}));
  EXPECT_TRUE(call("install_update"));
  // The link is kept as a link with its relative target unchanged, not replaced by a copy of the
  // folder.
  EXPECT_EQ(fs::read_symlink(install_dir / "lingue"), "locales");
}

// The version that installs is the one that was signed: a package signed for an older version
// (or with no version) is refused whatever version the manifest announces for it.
TEST_F(UpdateCommands, OnlyTheSignedVersionInstallsAndOnlyWhenNewer) {
  const std::string pkg = new_tree();
  struct Case {
    const char* what;
    std::string manifest_version, comment;
    const char* refusal;  // nullptr: installs
  };
  // The signed comment is a list of items separated by tabs, and a version counts only as an item
  // of its own: "file:version:4.6.0" has none. A signed 4.5.4 equals the running version and is
  // not newer. The case that installs has to stay last, because the refused ones expect the old
  // executable to be in place.
  const std::vector<Case> cases = {
      {"older signed package offered as newer", "99.0.0", "timestamp:1\tversion:4.5.0", "la versione firmata (4.5.0)"},
      {"the running version replayed", "4.6.0", "timestamp:1\tversion:4.5.4", "la versione firmata (4.5.4)"},
      {"no version signed", "4.6.0", "timestamp:1\tfile:mirelva.tar.gz", "non indica la versione"},
      {"a version only inside another item", "4.6.0", "file:version:4.6.0", "non indica la versione"},
      {"signed and offered alike", "4.6.0", "timestamp:1\tfile:x\tversion:4.6.0", nullptr},
  };
  for (const auto& c : cases) {
    server.set_package(pkg, true);
    // Every signature here is genuine for the package, so what decides is the version in its
    // comment and not the manifest's.
    server.set_manifest(200, manifest(c.manifest_version, std::nullopt, signer.sign(pkg, true, c.comment)));
    auto r = call("install_update");
    if (!c.refusal) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.error().dump());
      EXPECT_EQ(read_file(install_dir / "mirelva"), "new executable");
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().get<std::string>().find(c.refusal), std::string::npos) << c.what << ": " << r.error();
    EXPECT_EQ(read_file(install_dir / "mirelva"), "old executable") << c.what;
  }
}

// Resident memory of this process in MB. VmRSS is given in kB; the 6 skips the label and atol
// skips the blanks after it. 0 means the line was not found.
long rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return 0;
}

// A gzip stream of `mibs` MiB of zeros, about a thousandth of that in size. A full flush leaves
// the compressor as it started, so one MiB of zeros compressed and flushed is what every further
// MiB compresses to: the stream is that piece repeated between the gzip header and the end (an
// empty last block, the CRC-32 and the length of the whole), without putting every MiB through
// the compressor.
std::string zeros_gzip(int mibs) {
  const std::string zeros(1 << 20, '\0');
  // compressBound leaves room for the whole piece, so a single deflate call is enough. Leftover
  // input is still checked below.
  std::string piece(compressBound(static_cast<uLong>(zeros.size())), '\0');
  z_stream z{};
  // Negative window bits give raw deflate without header or trailer. The pieces must be bare to be
  // joined, and this function writes both ends itself.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.data());
  z.avail_out = static_cast<uInt>(piece.size());
  const int rc = deflate(&z, Z_FULL_FLUSH);
  // avail_out is the unused room, so this cuts the buffer to the bytes actually written.
  piece.resize(piece.size() - z.avail_out);
  deflateEnd(&z);
  // An empty string signals failure, and the caller has to check for it before offering the result
  // as a package.
  if (rc != Z_OK || z.avail_in != 0) return {};
  const uLong piece_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uLong crc = crc32(0, nullptr, 0);
  // The length is given because the header contains zero bytes; without it the string would end at
  // the first one.
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  out.reserve(out.size() + piece.size() * static_cast<std::size_t>(mibs) + 10);
  for (int i = 0; i < mibs; ++i) {
    out += piece;
    // crc32_combine derives the checksum of two joined parts from their checksums and the length
    // of the second, so the zeros are not read again for each MiB.
    crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(zeros.size()));
  }
  out.append("\x03\0", 2);
  // Both values are written lowest byte first. For 3 MiB the length is 3145728, or 0x300000,
  // giving the bytes 00 00 30 00. The field holds the length modulo 2^32, so 4096 MiB would be
  // written as 0.
  for (uint32_t v : {static_cast<uint32_t>(crc), static_cast<uint32_t>(uint64_t(mibs) << 20)})
    for (int b = 0; b < 4; ++b) out += static_cast<char>((v >> (8 * b)) & 0xff);
  return out;
}

// The stream zeros_gzip builds is gzip as zlib reads it: all of its zeros, then the end, whose
// CRC-32 and length zlib checks.
TEST(ZerosGzip, InflatesToItsZerosAndItsEnd) {
  const std::string gz = zeros_gzip(3);
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer.
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  // Filled with 'x' so that bytes inflate never wrote cannot pass for zeros.
  std::string buf(1 << 16, 'x');
  uint64_t total = 0;
  bool all_zero = true;
  int rc = Z_OK;
  // Ends on the stream's end or on any error. Each pass yields at most 64 KiB, so 3 MiB takes at
  // least 48 passes, and a cut stream leaves the loop with an error code that the check below
  // reports.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t n = buf.size() - z.avail_out;
    total += n;
    all_zero = all_zero && std::all_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n),
                                       [](char ch) { return ch == '\0'; });
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "nothing after the end";
  EXPECT_EQ(total, uint64_t{3} << 20);
  EXPECT_TRUE(all_zero);
}

// A signed package that inflates past the limit is refused while being counted, before any
// memory is taken for what it inflates to.
TEST_F(UpdateCommands, AGzipBombIsRefusedWithoutTakingItsSize) {
  // 1.1 GiB of zeros in about a megabyte.
  const std::string out = zeros_gzip(1126);
  ASSERT_FALSE(out.empty());
  const long before = rss_mb();
  offer(out);
  auto e = err("install_update");
  // The package is properly signed, so it passes that check and is refused for its size alone.
  EXPECT_NE(e.get<std::string>().find("troppo grande una volta decompresso"), std::string::npos) << e;
  // The bound lies far below the 1126 MiB the stream stands for. The starting value only helps to
  // read a failure.
  EXPECT_LT(rss_mb(), 300) << "started at " << before << " MB";
  EXPECT_EQ(read_file(install_dir / "mirelva"), "old executable");
  EXPECT_FALSE(fs::exists(tmp.path() / ".mirelva.download"));
}

TEST_F(UpdateCommands, ServerAndConfigurationFailuresAnswerTheirTexts) {
  // Checks only the fixed beginning of each message, since the rest depends on the underlying
  // error. The ASSERT inside returns from the lambda alone, so the following checks still run.
  auto starts = [&](const char* command, const std::string& prefix) {
    auto e = err(command);
    ASSERT_TRUE(e.is_string()) << e;
    EXPECT_TRUE(e.get<std::string>().starts_with(prefix)) << command << ": " << e;
  };
  auto& updater = app.context.config.updater;
  // Unreachable: nothing listens on the port of a stopped server.
  {
    int port;
    {
      // The inner scope stops the server before the request is made, which leaves a port number
      // that was valid a moment ago.
      UpdateServer gone;
      port = gone.port();
    }
    updater.endpoints = {"https://127.0.0.1:" + std::to_string(port) + "/updater/latest.php"};
    starts("check_for_updates", "Errore durante il controllo aggiornamenti: ");
    // install_update fails in its own check step with the same text, before any download, hence no
    // progress events.
    starts("install_update", "Errore durante il controllo aggiornamenti: ");
    EXPECT_TRUE(progress().empty());
  }
  updater.endpoints = {server.endpoint()};
  server.set_manifest(500, "");
  starts("check_for_updates", "Errore durante il controllo aggiornamenti: ");
  server.set_manifest(200, "not json");
  starts("check_for_updates", "Errore durante il controllo aggiornamenti: ");

  // The port does answer here, but plain http is refused as a configuration error, distinct from a
  // text that is no URL at all.
  updater.endpoints = {"http://127.0.0.1:" + std::to_string(server.port()) + "/updater/latest.php"};
  starts("check_for_updates", "Configurazione endpoint updater: ");
  updater.endpoints = {"not a url"};
  starts("check_for_updates", "Endpoint updater non valido: ");
  updater.endpoints = {server.endpoint()};
  // The endpoint is valid again, so only the key can be at fault. The server still answers "not
  // json", so this message also shows that the key is examined before the manifest is parsed.
  updater.pubkey = "bm90IGEga2V5";
  starts("install_update", "Errore inizializzazione updater: ");
}

TEST(UpdateVersions, SemanticVersionPrecedence) {
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
  // Compares every pair in both directions and each version with itself, 144 in all, so a
  // comparison that is right only one way round fails. The list includes beta.2 below beta.11,
  // which holds only if numeric parts compare as numbers, and rc.1 below the plain release.
  for (size_t i = 0; i < std::size(ordered); ++i)
    for (size_t j = 0; j < std::size(ordered); ++j) {
      auto a = shell::SemVer::parse(ordered[i]), b = shell::SemVer::parse(ordered[j]);
      ASSERT_TRUE(a && b);
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(shell::updater::compare_versions(*a, *b), want) << ordered[i] << " vs " << ordered[j];
    }
  // Text after a plus sign is build information and does not affect the order, so the two count as
  // equal.
  EXPECT_EQ(shell::updater::compare_versions(*shell::SemVer::parse("1.0.0+a"), *shell::SemVer::parse("1.0.0+b")), 0);
}

}  // namespace
}  // namespace mirelva::test
