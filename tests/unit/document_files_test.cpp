// The file helpers of the documents: the name kept for a file, its MIME type, and the file test
// behind the measured size and the presence flag.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "services/document_service.h"
#include "support/temp_env.h"

namespace mirelva::test {
namespace {

namespace svc = services::document_service;
namespace fs = std::filesystem;

// A sent name wins as soon as it holds something other than blanks, and is then kept untouched: "
// a b  " keeps its spaces. U+00A0 counts as a blank, so a name made only of blanks falls back to
// the path. The path gives its last component, and "document" stands in where there is none or
// where it is not valid text.
TEST(DocumentFiles, ResolveFileName) {
  struct Case {
    std::string path, sent, want;
  };
  // Trailing slashes and a final "." are skipped, so "/a/b.txt/." gives "b.txt". A final ".." has
  // no name of its own and gives "document", not the folder before it.
  for (const auto& k : std::vector<Case>{
           {"/Users/utente/Analisi.PDF", "", "Analisi.PDF"},
           {"/Users/utente/Analisi.PDF", " \t\u00a0", "Analisi.PDF"},
           {"/x/scan.pdf", "scan", "scan"},
           {"/x/scan.pdf", "  a b  ", "  a b  "},
           {"/", "", "document"},
           {"", "", "document"},
           {".", "", "document"},
           {"/x/..", "", "document"},
           {"/x/../", "", "document"},
           {"/Users/utente/Archivio/", "", "Archivio"},
           {"/Users/utente/Archivio//", "", "Archivio"},
           {"/a/b.txt/.", "", "b.txt"},
           {"./b.txt", "", "b.txt"},
           {"relativo.doc", "", "relativo.doc"},
           {"C:\\Docs\\a.pdf", "", "C:\\Docs\\a.pdf"},  // a backslash is no separator here
           {"/x/\xff.pdf", "", "document"},             // not valid text
       })
    EXPECT_EQ(svc::resolve_file_name(k.path, k.sent), k.want) << "[" << k.path << "] [" << k.sent << "]";
}

// The type depends on the name alone, since none of these files exists. The extension is what
// follows the last dot of the last component, compared without regard to case; an unlisted one
// gives application/octet-stream. "dati.tar.gz" is therefore looked up as "gz", not as "tar.gz".
TEST(DocumentFiles, MimeTypeForFile) {
  struct Case {
    std::string name, want;
  };
  // In "..pdf" the last dot has another character before it, so "pdf" is an extension, while in
  // ".pdf" the dot opens the name. Nothing is trimmed: the U+00A0 after "PDF" makes a different,
  // unknown extension.
  for (const auto& k : std::vector<Case>{
           {"FOTO.JPEG", "image/jpeg"},
           {"foto.jpg", "image/jpeg"},
           {"a.7Z", "application/x-7z-compressed"},
           {"a.pdf", "application/pdf"},
           {"b.Png", "image/png"},
           {"c.gif", "image/gif"},
           {"c.bmp", "image/bmp"},
           {"c.webp", "image/webp"},
           {"n.txt", "text/plain"},
           {"n.csv", "text/csv"},
           {"p.htm", "text/html"},
           {"p.HTML", "text/html"},
           {"d.xml", "application/xml"},
           {"d.json", "application/json"},
           {"w.doc", "application/msword"},
           {"w.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
           {"x.xls", "application/vnd.ms-excel"},
           {"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
           {"x.xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
           {"p.ppt", "application/vnd.ms-powerpoint"},
           {"p.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
           {"z.zip", "application/zip"},
           {"z.rar", "application/vnd.rar"},
           {"s.mp3", "audio/mpeg"},
           {"v.mp4", "video/mp4"},
           {"v.avi", "video/x-msvideo"},
           {"dati.tar.gz", "application/octet-stream"},
           {".pdf", "application/octet-stream"},  // a leading dot only: no extension
           {"..pdf", "application/pdf"},
           {"nome.", "application/octet-stream"},  // a trailing dot: an empty extension
           {"senza", "application/octet-stream"},
           {"", "application/octet-stream"},
           {"..", "application/octet-stream"},
           {"cartella.pdf/a", "application/octet-stream"},  // the last component counts
           {"cartella/a.pdf", "application/pdf"},
           {"a.pdf/", "application/pdf"},
           {"a.\xe0pdf", "application/octet-stream"},
           {"a.PDF\u00a0", "application/octet-stream"},
       })
    EXPECT_EQ(svc::mime_type_for_file(k.name), k.want) << "[" << k.name << "]";
}

TEST(DocumentFiles, OnlyRegularFilesHaveASizeAndExist) {
  TempDir d;
  const fs::path f = d.path() / "a.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
  // so all 1234 bytes are in the file before its size is measured.
  std::ofstream(f, std::ios::binary) << std::string(1234, 'x');
  fs::create_directory(d.path() / "dir");
  fs::create_symlink(f, d.path() / "link");
  fs::create_symlink(d.path() / "dir", d.path() / "link_dir");
  // The target is never created: the link itself is there, but following it finds nothing.
  fs::create_symlink(d.path() / "missing", d.path() / "broken");
  ::mkfifo((d.path() / "fifo").c_str(), 0600);  // opening it would block: it is never opened
  struct Case {
    std::string path;
    // Empty means that no size is given and also that the file counts as absent; both checks below
    // read this one field.
    std::optional<int64_t> size;
  };
  // Links are followed, so "link" measures its target and "link_dir" is refused like the folder it
  // leads to. The last path carries a NUL after the real name: cut at that byte it would name
  // a.bin and wrongly give 1234.
  for (const auto& k : std::vector<Case>{
           {f.string(), 1234},
           {(d.path() / "link").string(), 1234},
           {(d.path() / "dir").string(), std::nullopt},
           {(d.path() / "link_dir").string(), std::nullopt},
           {(d.path() / "broken").string(), std::nullopt},
           {(d.path() / "missing").string(), std::nullopt},
           {(d.path() / "fifo").string(), std::nullopt},
           {"", std::nullopt},
           {f.string() + " ", std::nullopt},
           {f.string() + std::string("\0x", 2), std::nullopt},
       }) {
    EXPECT_EQ(svc::file_size_from_metadata(k.path), k.size) << k.path;
    EXPECT_EQ(svc::file_exists(k.path), k.size.has_value()) << k.path;
  }
}

}  // namespace
}  // namespace mirelva::test
