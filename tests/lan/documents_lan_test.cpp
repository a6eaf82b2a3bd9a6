// The document, category, upload and download routes of the LAN API over real HTTPS on
// loopback: a happy path and the refusals of each route group, the paths a device may register,
// and the files it uploads and fetches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/document_file_service.h"
#include "support/lan_fixture.h"

using namespace mirelva;
using namespace mirelva::test::lan;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kBoundary = "----mirelvaBoundary7d";

struct Part {
  std::string name;
  std::optional<std::string> filename;
  std::string content;
};

std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\"" + *p.filename + "\"";
    body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DocumentsLanTest : TokenLanTest {
  DocumentsLanTest() : TokenLanTest("documents-token") {}

  fs::path data_dir() { return *env.platform.data_dir(); }
  fs::path upload_dir() { return data_dir() / "documents"; }

  Response upload(const std::vector<Part>& parts) {
    return send("POST", "/api/documents/upload", multipart(parts), "multipart/form-data; boundary=" + kBoundary);
  }
  // Uploads one file; gives the answer's file_path.
  std::string uploaded(const std::string& name, const std::string& content) {
    auto r = upload({{"file", name, content}});
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body)["file_path"];
  }
  static std::string doc(const std::string& path, json extra = json::object()) {
    json d = {{"category_id", 1}, {"title", "Analisi"}, {"file_name", ""}, {"file_path", path}};
    d.update(extra);
    return d.dump();
  }
  int64_t documents() { return scalar("SELECT COUNT(*) FROM documents"); }
};

// ------------------------------------------------------------------------------ tokens

TEST_F(DocumentsLanTest, EveryRouteNeedsAValidTokenBeforeReadingItsInput) {
  struct Case {
    std::string method, target, body;
  };
  exec("UPDATE access_tokens SET active = 0 WHERE id = 1");  // below: a revoked token
  std::string revoked = token;
  token = env.add_token(uid, "second");
  std::vector<Case> cases = {
      {"GET", "/api/documents", ""},
      {"POST", "/api/documents", "{not json"},
      {"PUT", "/api/documents/abc", "{}"},
      {"DELETE", "/api/documents/abc", ""},
      {"GET", "/api/documents/reference-options", ""},
      {"POST", "/api/documents/upload", "garbage"},
      {"GET", "/api/documents/abc/file", ""},
      {"GET", "/api/document-categories", ""},
      {"POST", "/api/document-categories", "[1"},
      {"PUT", "/api/document-categories/abc", "{}"},
      {"DELETE", "/api/document-categories/x", ""},
  };
  for (const auto& c : cases) {
    for (const auto& [headers, text] :
         std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>>{
             {{}, "Accesso non autorizzato"},
             {{{"Authorization", "bearer " + token}}, "Accesso non autorizzato"},
             {bearer("sconosciuto"), "Token non valido o scaduto"},
             {bearer(revoked), "Token non valido o scaduto"},
         }) {
      auto h = headers;
      h.emplace_back("Content-Type", "text/plain");
      auto r = https(env.port, c.method, c.target, h, c.body);
      EXPECT_EQ(r.status, 401) << c.method << " " << c.target << " " << text;
      EXPECT_EQ(r.body, text) << c.method << " " << c.target;
    }
  }
  EXPECT_EQ(documents(), 0);
  EXPECT_FALSE(fs::exists(upload_dir()));
}

// ------------------------------------------------------------------------------ documents

TEST_F(DocumentsLanTest, DocumentRoutesActAsTheTokenOwner) {
  ASSERT_FALSE(env.db.state->with_locked([](auto& f) { return f.current_user.has_value(); }))
      << "nobody is logged in at the desktop";
  auto empty = get("/api/documents/reference-options");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"ncs":[],"lots":[],"temperature_incidents":[]})");
  EXPECT_EQ(get("/api/documents").body, "[]");

  const std::string path = uploaded("Analisi.pdf", "%PDF-1.4");
  auto created = send("POST", "/api/documents", doc(path, {{"title", " Analisi acqua "}}));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  json c = json::parse(created.body);
  EXPECT_EQ(c["title"], "Analisi acqua");
  EXPECT_EQ(c["file_name"], fs::path(path).filename().string());
  EXPECT_EQ(c["file_size"], 8);
  EXPECT_EQ(c["mime_type"], "application/pdf");
  EXPECT_EQ(c["file_exists"], true);
  EXPECT_TRUE(c["category_name"].is_null());
  EXPECT_TRUE(c["reference_label"].is_null());
  EXPECT_EQ(scalar("SELECT created_by FROM documents WHERE id = 1"), uid);
  EXPECT_EQ(scalar("SELECT user_id FROM audit_logs WHERE table_name = 'documents' AND operation = 'INSERT'"), uid);

  // A second document; the PUT changes the path's row, whatever id the body names.
  send("POST", "/api/documents", doc(path, {{"title", "Altro"}}));
  auto put = send("PUT", "/api/documents/1", doc(path, {{"id", 2}, {"active", 1}, {"title", "Cambiato"}}));
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body)["id"], 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE id = 1 AND title = 'Cambiato'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE id = 2 AND title = 'Altro'"), 1);
  EXPECT_EQ(scalar("SELECT record_id FROM audit_logs WHERE operation = 'UPDATE'"), 1);
  EXPECT_EQ(scalar("SELECT updated_by FROM documents WHERE id = 1"), uid);
  json list = json::parse(get("/api/documents").body);
  ASSERT_EQ(list.size(), 2u);

  auto gone = del("/api/documents/2");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Documento eliminato");
  EXPECT_EQ(del("/api/documents/2").body, "Documento eliminato") << "a deleted row is deleted again";
  EXPECT_EQ(json::parse(get("/api/documents").body).size(), 1u);
}

TEST_F(DocumentsLanTest, DocumentRefusals) {
  const std::string path = uploaded("a.txt", "x");
  struct Case {
    std::string method, target, body, type;
    int status;
    std::string text;  // the whole body, or its beginning when it ends with "…"
  };
  std::string big = doc(path, {{"description", std::string(2 * 1024 * 1024 + 10, 'x')}});
  for (const auto& k : std::vector<Case>{
           {"PUT", "/api/documents/abc", doc(path, {{"id", 1}, {"active", 1}}), kJson, 400, "Invalid URL: …"},
           {"DELETE", "/api/documents/1.5", "", "", 400, "Invalid URL: …"},
           {"POST", "/api/documents", doc(path), "text/plain", 415,
            "Expected request with `Content-Type: application/json`"},
           {"POST", "/api/documents", big, kJson, 413, "Failed to buffer the request body…"},
           {"POST", "/api/documents", "{\"title\": ", kJson, 400, "Failed to parse the request body as JSON…"},
           {"POST", "/api/documents", R"({"title": "x"})", kJson, 422,
            "Failed to deserialize the JSON body into the target type…"},
           {"PUT", "/api/documents/1", doc(path, {{"active", 1}}), kJson, 422,
            "Failed to deserialize the JSON body into the target type…"},
           {"POST", "/api/documents", doc(path, {{"title", "  "}}), kJson, 500,
            "Validation error: Inserisci un titolo per il documento"},
           {"POST", "/api/documents", doc(" "), kJson, 500, "Validation error: Seleziona il file da caricare"},
           {"PUT", "/api/documents/9", doc(path, {{"id", 9}, {"active", 1}}), kJson, 500, "Record not found"},
           {"DELETE", "/api/documents/9", "", "", 500, "Record not found"},
       }) {
    auto r = k.type.empty() ? del(k.target) : send(k.method, k.target, k.body, k.type);
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.target << ": " << r.body.substr(0, 200);
    const std::string ellipsis = "…";
    if (k.text.ends_with(ellipsis)) {
      std::string start = k.text.substr(0, k.text.size() - ellipsis.size());
      EXPECT_EQ(r.body.substr(0, start.size()), start) << k.target;
    } else {
      EXPECT_EQ(r.body, k.text) << k.target;
    }
  }
  EXPECT_EQ(documents(), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);

  // A database failure of the service.
  exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto failed = send("POST", "/api/documents", doc(path));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Database error");
  EXPECT_EQ(documents(), 0);
}

TEST_F(DocumentsLanTest, RegisteredPathsStayInsideTheUploadFolder) {
  const std::string inside = uploaded("buono.pdf", "ok");
  const fs::path outside_dir = env.db.dir.path() / "fuori";
  fs::create_directories(outside_dir);
  std::ofstream(outside_dir / "segreto.txt") << "segreto";
  fs::create_symlink(outside_dir / "segreto.txt", upload_dir() / "link.txt");
  fs::create_symlink(outside_dir, upload_dir() / "cartella");
  // A document registered at the desktop, outside the folder.
  exec("INSERT INTO documents (category_id, title, file_name, file_path, created_by) VALUES (1, 'Desktop', 'd.pdf', '" +
       (outside_dir / "segreto.txt").string() + "', 1)");

  const std::string refused = "Validation error: Il file deve trovarsi nella cartella documenti del server";
  const std::vector<std::string> bad = {
      (outside_dir / "segreto.txt").string(),
      (upload_dir() / ".." / "mirelva.db").string(),
      (upload_dir() / "link.txt").string(),
      (upload_dir() / "cartella" / "segreto.txt").string(),
      (data_dir() / "mirelva.db").string(),
      (env.db.dir.path() / "data" / "lan_server" / "key.pem").string(),
      upload_dir().string(),
      upload_dir().string() + "/",
      upload_dir().string() + "x/a.pdf",
      "documents/a.pdf",
  };
  for (const auto& p : bad) {
    auto post = send("POST", "/api/documents", doc(p));
    EXPECT_EQ(post.status, 500) << p;
    EXPECT_EQ(post.body, refused) << p;
    if (p == (outside_dir / "segreto.txt").string()) continue;  // the path document 1 holds
    auto put = send("PUT", "/api/documents/1", doc(p, {{"id", 1}, {"active", 1}, {"title", "Cambiato"}}));
    EXPECT_EQ(put.body, refused) << p;
  }
  EXPECT_EQ(documents(), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE title = 'Desktop'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);

  // Accepted: an upload, the same through "." and "..", and a PUT keeping the desktop's path.
  EXPECT_EQ(send("POST", "/api/documents", doc(inside)).status, 200);
  EXPECT_EQ(
      send("POST", "/api/documents", doc((upload_dir() / "." / "x" / ".." / fs::path(inside).filename()).string()))
          .status,
      200);
  auto keep = send("PUT", "/api/documents/1",
                   doc((outside_dir / "segreto.txt").string(), {{"id", 1}, {"active", 1}, {"title", "Rinominato"}}));
  EXPECT_EQ(keep.status, 200) << keep.body;
  EXPECT_EQ(json::parse(keep.body)["title"], "Rinominato");
  // A PUT may also move a document onto an upload.
  EXPECT_EQ(send("PUT", "/api/documents/1", doc(inside, {{"id", 1}, {"active", 1}})).status, 200);
  // ...and then no longer back outside.
  EXPECT_EQ(
      send("PUT", "/api/documents/1", doc((outside_dir / "segreto.txt").string(), {{"id", 1}, {"active", 1}})).body,
      refused);
}

// ------------------------------------------------------------------------------ categories

TEST_F(DocumentsLanTest, CategoryRoutes) {
  EXPECT_EQ(get("/api/document-categories").body, "[]");
  auto created = send("POST", "/api/document-categories", R"({"code": " CE ", "name": "Certificati"})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.header("content-type"), kJson);
  EXPECT_EQ(created.body, R"({"id":1,"code":"CE","name":"Certificati","description":null,"active":1,"sort_order":0})");
  send("POST", "/api/document-categories", R"({"code": "AN", "name": "Analisi"})");

  auto put = send("PUT", "/api/document-categories/1",
                  R"({"id": 2, "code": "CE", "name": "Certificazioni", "active": 1, "sort_order": 3})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(json::parse(put.body)["id"], 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_categories WHERE id = 2 AND name = 'Analisi'"), 1);
  EXPECT_EQ(send("PUT", "/api/document-categories/1", R"({"code": "CE", "name": "X1", "active": 1})").status, 422);
  EXPECT_EQ(send("PUT", "/api/document-categories/1", R"({"id": 1, "code": "CE", "name": "X1"})").status, 422);

  exec("INSERT INTO documents (category_id, title, file_name, file_path, active) VALUES (2, 't', 'f', 'p', 0)");
  struct Case {
    std::string method, target, body;
    int status;
    std::string text;
  };
  for (const auto& k : std::vector<Case>{
           {"POST", "/api/document-categories", R"({"code": "C", "name": "Nome"})", 500,
            "Validation error: Il codice della categoria deve essere di almeno 2 caratteri"},
           {"DELETE", "/api/document-categories/2", "", 500,
            "Validation error: Impossibile eliminare: la categoria è associata a uno o più documenti."},
           {"DELETE", "/api/document-categories/9", "", 500, "Record not found"},
           {"PUT", "/api/document-categories/9", R"({"id": 9, "code": "ZZ", "name": "Nome", "active": 1})", 500,
            "Record not found"},
           {"PUT", "/api/document-categories/abc", R"({"id": 9, "code": "ZZ", "name": "Nome", "active": 1})", 400, ""},
           {"POST", "/api/document-categories", "{", 400, ""},
       }) {
    auto r = k.method == "DELETE" ? del(k.target) : send(k.method, k.target, k.body);
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.target << ": " << r.body;
    if (!k.text.empty()) {
      EXPECT_EQ(r.body, k.text) << k.target;
    }
  }
  EXPECT_EQ(send("POST", "/api/document-categories", R"({"code": "CE", "name": "X"})", "text/plain").status, 415);

  auto gone = del("/api/document-categories/1");
  EXPECT_EQ(gone.status, 200);
  EXPECT_EQ(gone.header("content-type"), kText);
  EXPECT_EQ(gone.body, "Categoria eliminata");
  auto again = send("POST", "/api/document-categories", R"({"code": "CE", "name": "Nuova"})");
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(again.body, "Validation error: Codice categoria già in uso. Scegli un codice diverso.");
  EXPECT_EQ(json::parse(get("/api/document-categories").body).size(), 2u) << "inactive ones are listed";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_logs"), 0);
}

// ------------------------------------------------------------------------------ upload

TEST_F(DocumentsLanTest, UploadsAreStoredUnderTheirSanitisedExtension) {
  struct Case {
    std::optional<std::string> declared;
    std::string ext;
  };
  for (const auto& k : std::vector<Case>{
           {"Scontrino marzo.PDF", "PDF"},
           {"foto.JPEG", "JPEG"},
           {"listino.xlsx", "xlsx"},
           {"ordini.csv", "csv"},
           {"nota.txt", "txt"},
           // Anything that is not a document type is kept as plain data.
           {"archivio.tar.gz", "bin"},
           {"nota", "bin"},
           {".profile", "bin"},
           {"foto.jp-g", "bin"},
           {"x.\xc3\xa9"
            "1",
            "bin"},
           {"x.\xe2\x82\xac\xc3\xa9", "bin"},
           {"fine.", "bin"},
           {"../../etc/passwd.sh", "bin"},
           {"setup.exe", "bin"},
           {"app.jar", "bin"},
           {"avvio.desktop", "bin"},
           {"pagina.html", "bin"},
           {"immagine.svg", "bin"},
           {"fattura.pdf.exe", "bin"},
           {"x." + std::string(5000, 'a'), "bin"},
           {std::nullopt, "bin"},
       }) {
    auto r = upload({{"file", k.declared, "contenuto"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), kJson);
    auto a = nlohmann::ordered_json::parse(r.body);
    std::vector<std::string> keys;
    for (auto& [key, v] : a.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"file_path", "file_name"}));
    const std::string name = a["file_name"];
    EXPECT_TRUE(name.starts_with("doc_")) << name;
    EXPECT_TRUE(name.ends_with("." + k.ext)) << name << " for " << k.declared.value_or("(none)");
    EXPECT_EQ(a["file_path"], (upload_dir() / name).string());
    EXPECT_EQ(read_file(upload_dir() / name), "contenuto");
    struct stat st {};
    ASSERT_EQ(::stat((upload_dir() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "private and never executable";
  }
  struct stat dir {};
  ASSERT_EQ(::stat(upload_dir().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  // Only the folder's own files: nothing was written outside it.
  for (const auto& e : fs::directory_iterator(upload_dir())) EXPECT_TRUE(e.is_regular_file()) << e.path();
}

TEST_F(DocumentsLanTest, UploadRefusals) {
  struct Case {
    std::string body, type;
    int status;
    std::string text;
  };
  const std::string mp = "multipart/form-data; boundary=" + kBoundary;
  for (const auto& k : std::vector<Case>{
           {multipart({{"file", "a.txt", ""}}), mp, 400, "Nessun file ricevuto"},
           {multipart({{"document", "a.txt", "x"}}), mp, 400, "Nessun file ricevuto"},
           {multipart({{"file", "a.txt", "x"}, {"file", "b.txt", ""}}), mp, 400, "Nessun file ricevuto"},
           {multipart({{"file", "a.txt", "x"}}), "application/json", 400,
            "Invalid `boundary` for `multipart/form-data` request"},
           {multipart({{"file", "a.txt", "x"}}), "multipart/form-data", 400,
            "Invalid `boundary` for `multipart/form-data` request"},
           {"--" + kBoundary + "\r\nnonsense", mp, 500, "Error parsing `multipart/form-data` request"},
           {multipart({{"file", "big.bin", std::string(3 * 1000 * 1000, 'b')}}), mp, 500,
            "Error parsing `multipart/form-data` request"},
       }) {
    auto r = send("POST", "/api/documents/upload", k.body, k.type);
    EXPECT_EQ(r.status, k.status) << k.text;
    EXPECT_EQ(r.body, k.text);
  }
  EXPECT_TRUE(!fs::exists(upload_dir()) || fs::is_empty(upload_dir()));

  // Two `file` parts: the last one is stored; other parts are skipped.
  auto two = upload({{"note", std::nullopt, "ignorata"}, {"file", "a.txt", "primo"}, {"file", "b.csv", "secondo"}});
  ASSERT_EQ(two.status, 200) << two.body;
  json a = json::parse(two.body);
  EXPECT_TRUE(a["file_name"].get<std::string>().ends_with(".csv"));
  EXPECT_EQ(read_file(a["file_path"].get<std::string>()), "secondo");
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(upload_dir())) ++n;
  EXPECT_EQ(n, 1u);
}

// The clock and the write are seams: a fixed clock shows that names never collide, a failing
// write that nothing is left behind.
struct UploadSeamsTest : DocumentsLanTest {
  services::document_file_service::UploadSeams saved = services::document_file_service::upload_seams();
  void TearDown() override {
    services::document_file_service::upload_seams() = saved;
    services::document_file_service::reset_upload_quota();
  }
};

TEST_F(UploadSeamsTest, UploadsInOneMillisecondGetTwoFiles) {
  services::document_file_service::upload_seams().now_ms = [] { return int64_t(1700000000000); };
  auto a = upload({{"file", "a.pdf", "uno"}});
  auto b = upload({{"file", "b.pdf", "due"}});
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(json::parse(a.body)["file_name"], "doc_1700000000000.pdf");
  EXPECT_EQ(json::parse(b.body)["file_name"], "doc_1700000000001.pdf");
  EXPECT_EQ(read_file(upload_dir() / "doc_1700000000000.pdf"), "uno");
  EXPECT_EQ(read_file(upload_dir() / "doc_1700000000001.pdf"), "due");
}

TEST_F(UploadSeamsTest, AFailedWriteLeavesNoFile) {
  services::document_file_service::upload_seams().now_ms = [] { return int64_t(1700000000000); };
  services::document_file_service::upload_seams().write = [](int fd, const char* p, size_t n) -> long {
    if (n > 4) return ::write(fd, p, 4);  // part of the file, then the disk is full
    errno = ENOSPC;
    return -1;
  };
  auto r = upload({{"file", "a.pdf", "contenuto lungo"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Impossibile salvare il file caricato.") << "the system's own text stays in the log";
  EXPECT_FALSE(fs::exists(upload_dir() / "doc_1700000000000.pdf"));
  EXPECT_TRUE(fs::is_empty(upload_dir()));
}

// ------------------------------------------------------------------------------ download

TEST_F(DocumentsLanTest, DownloadsSendTheFileWithItsHeaders) {
  const std::string path = uploaded("a.pdf", std::string(300000, 'z') + "fine");
  struct Case {
    std::string file_name;
    std::optional<std::string> mime;
    std::string path, encoded, type;
  };
  fs::create_directories(upload_dir() / "sub");
  std::ofstream(upload_dir() / "sub" / "analisi.pdf") << "a";
  std::ofstream(upload_dir() / "sub" / "pagina.bin") << "<script>alert(1)</script>";
  std::ofstream(upload_dir() / "sub" / "nota.TXT") << "<html>nota</html>";
  for (const auto& k : std::vector<Case>{
           // The type follows the stored file's extension, whatever the record says.
           {"Analisi acqua 2024.pdf", "application/pdf", path, "Analisi%20acqua%202024.pdf", "application/pdf"},
           {"T\xc3\xbcr~1.pdf", std::nullopt, path, "T%C3%BCr%7E1.pdf", "application/pdf"},
           {"caff\xc3\xa8 \"x\"%.pdf", "", path, "caff%C3%A8%20%22x%22%25.pdf", "application/pdf"},
           {"  ", "text/html", (upload_dir() / "sub" / "analisi.pdf").string(), "analisi.pdf", "application/pdf"},
           {"pagina.html", "text/html", (upload_dir() / "sub" / "pagina.bin").string(), "pagina.html",
            "application/octet-stream"},
           {"nota.txt", "text/html", (upload_dir() / "sub" / "nota.TXT").string(), "nota.txt",
            "text/plain; charset=utf-8"},
       }) {
    exec("DELETE FROM documents");
    auto c = env.db.state->pool->acquire();
    ASSERT_TRUE((*c)->execute("INSERT INTO documents (category_id, title, file_name, file_path, mime_type, active) "
                              "VALUES (1, 't', ?, ?, ?, 0)",
                              k.file_name, k.path, k.mime)
                    .has_value());
    int64_t id = (*c)->last_insert_rowid();
    auto r = get("/api/documents/" + std::to_string(id) + "/file");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-disposition"), "attachment; filename=\"download\"; filename*=UTF-8''" + k.encoded);
    EXPECT_EQ(r.header("cache-control"), "private, no-store");
    EXPECT_EQ(r.header("content-type"), k.type) << k.file_name;
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << k.file_name;
    EXPECT_EQ(r.body, read_file(k.path)) << "a soft-deleted document is still served";
  }
}

TEST_F(DocumentsLanTest, DownloadRefusals) {
  const fs::path folder = upload_dir();
  fs::create_directories(folder / "cartella");
  auto add = [&](const std::string& path, const std::string& mime = "application/pdf") {
    auto c = env.db.state->pool->acquire();
    EXPECT_TRUE((*c)->execute("INSERT INTO documents (category_id, title, file_name, file_path, mime_type) "
                              "VALUES (1, 't', 'f.pdf', ?, ?)",
                              path, mime)
                    .has_value());
    return std::to_string((*c)->last_insert_rowid());
  };
  std::ofstream(folder / "ok.pdf") << "ok";
  fs::create_symlink(folder / "sparito.pdf", folder / "rotto.pdf");
  struct Case {
    std::string target;
    int status;
    std::string text;
  };
  for (const auto& k : std::vector<Case>{
           {"/api/documents/" + add((folder / "spostato.pdf").string()) + "/file", 404, "File non presente sul server"},
           {"/api/documents/" + add((folder / "cartella").string()) + "/file", 404, "File non presente sul server"},
           {"/api/documents/" + add((folder / "rotto.pdf").string()) + "/file", 404, "File non presente sul server"},
           {"/api/documents/" + add("") + "/file", 404, "File non presente sul server"},
           {"/api/documents/999/file", 500, "Database error"},
       }) {
    auto r = get(k.target);
    EXPECT_EQ(r.status, k.status) << k.target;
    EXPECT_EQ(r.body, k.text) << k.target;
  }
  // A stored type that is no header value does not reach the answer.
  auto injected = get("/api/documents/" + add((folder / "ok.pdf").string(), "text/plain\r\nX-Injected: 1") + "/file");
  EXPECT_EQ(injected.status, 200);
  EXPECT_EQ(injected.header("content-type"), "application/pdf");
  EXPECT_FALSE(injected.has_header("x-injected"));
  auto bad_id = get("/api/documents/abc/file");
  EXPECT_EQ(bad_id.status, 400);
  EXPECT_TRUE(bad_id.body.starts_with("Invalid URL: ")) << bad_id.body;
}

// Each token may upload a day's total; past it, and past the disk's floor, nothing is written.
TEST_F(UploadSeamsTest, UploadsStopAtTheDailyTotalOfTheToken) {
  namespace files = services::document_file_service;
  files::reset_upload_quota();
  files::upload_seams().daily_bytes_per_token = 5 << 20;
  const std::string two_mib(2 << 20, 'x');
  const std::string chunk = two_mib.substr(0, two_mib.size() - 1024);  // fits the body limit with its frame
  EXPECT_EQ(upload({{"file", "a.pdf", chunk}}).status, 200);
  EXPECT_EQ(upload({{"file", "b.pdf", chunk}}).status, 200);
  auto over = upload({{"file", "c.pdf", chunk}});
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.body, "Limite giornaliero di caricamento raggiunto per questo accesso: riprova domani.");
  EXPECT_EQ(upload({{"file", "d.pdf", "piccolo"}}).status, 200) << "what still fits is taken";

  // Another token has its own total.
  const std::string other = env.add_token(uid, "altro-token");
  auto h = bearer(other);
  h.emplace_back("Content-Type", "multipart/form-data; boundary=" + kBoundary);
  EXPECT_EQ(https(env.port, "POST", "/api/documents/upload", h, multipart({{"file", "e.pdf", chunk}})).status, 200);
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(upload_dir())) ++n;
  EXPECT_EQ(n, 4u);
}

TEST_F(UploadSeamsTest, UploadsKeepTheDisksFreeSpaceFloor) {
  namespace files = services::document_file_service;
  struct Case {
    uint64_t available, total;
    size_t size;
    int status;
  };
  const uint64_t gib = 1ull << 30;
  const std::vector<Case> cases = {
      {gib + 2000, 100 * gib, 1000, 200},                // 1 GiB stays free
      {gib + 500, 100 * gib, 1000, 507},                 // it would not
      {gib / 2, 100 * gib, 10, 507},                     // already below the floor
      {10 * 1024 * 1024, 100 * 1024 * 1024, 1000, 200},  // a small disk keeps 5%
      {5 * 1024 * 1024, 100 * 1024 * 1024, 1000, 507},
  };
  for (const auto& k : cases) {
    files::upload_seams().disk_space = [k](const std::filesystem::path&) {
      return std::optional(files::DiskSpace{k.available, k.total});
    };
    auto r = upload({{"file", "a.pdf", std::string(k.size, 'x')}});
    EXPECT_EQ(r.status, k.status) << k.available << " of " << k.total;
    if (k.status == 507) {
      EXPECT_EQ(r.body, "Spazio su disco insufficiente: il file non è stato salvato.");
    }
  }
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(upload_dir())) ++n;
  EXPECT_EQ(n, 2u);
}

}  // namespace
