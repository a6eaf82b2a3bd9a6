// Build-time generator of the embedded user-interface table.
//
//   embed_ui <folder> <output.cpp> [--function <qualified name>] [--quality <0-11>]
//   embed_ui --text <file> <output.cpp> --function <qualified name>
//
// Every file below <folder> becomes one entry keyed "/" + its path relative to the folder,
// holding one Brotli stream (22-bit window) of its bytes. The entries are placed by a perfect
// hash (hash and displace): each key is hashed once; the first 32 bits pick a bucket, whose
// displacement pair moves the key to its own slot. The output is a C++ source file that defines
// the function returning the table (default mirelva::shell::ui_files). With --text, the output
// defines a function returning the file's text as a std::string_view (the page-bridge script).
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/embedded_hash.h"

namespace fs = std::filesystem;
using mirelva::shell::embedded_hash;
using mirelva::shell::embedded_slot;
using mirelva::shell::EmbeddedDisplacement;

namespace {

struct File {
  std::string key;
  std::string raw;
  std::string packed;
};

[[noreturn]] void fail(const std::string& msg) {
  std::cerr << "embed_ui: " << msg << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& raw, int quality) {
  size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
  if (cap == 0) cap = raw.size() + 1024;
  std::string out(cap, '\0');
  size_t size = cap;
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, raw.size(), reinterpret_cast<const uint8_t*>(raw.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli compression failed");
  out.resize(size);
  return out;
}

struct Index {
  uint64_t hash_key = 0;
  std::vector<EmbeddedDisplacement> disp;
  std::vector<uint32_t> slot_of;  // per file
};

// Hash and displace: buckets are filled largest first; for each, the first displacement pair
// that sends all of its keys to free, distinct slots is kept.
bool build_index(const std::vector<File>& files, uint64_t hash_key, Index& ix) {
  const auto n = static_cast<uint32_t>(files.size());
  const uint32_t buckets = std::max<uint32_t>(1, (n + 3) / 4);
  std::vector<mirelva::shell::EmbeddedHash> hashes;
  std::vector<std::vector<uint32_t>> members(buckets);
  for (uint32_t i = 0; i < n; ++i) {
    hashes.push_back(embedded_hash(files[i].key, hash_key));
    members[hashes.back().bucket % buckets].push_back(i);
  }
  std::vector<uint32_t> order(buckets);
  for (uint32_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return members[a].size() > members[b].size(); });

  ix.hash_key = hash_key;
  ix.disp.assign(buckets, {0, 0});
  ix.slot_of.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<uint32_t> slots;
  for (uint32_t b : order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        bool ok = true;
        for (uint32_t i : members[b]) {
          uint32_t s = embedded_slot(hashes[i], {d1, d2}, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          ix.slot_of[members[b][k]] = slots[k];
        }
        ix.disp[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

// A string literal of arbitrary bytes: printable ASCII as is, everything else as a three-digit
// octal escape (never ambiguous with what follows).
void write_literal(std::ostream& out, const std::string& bytes) {
  out << '"';
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 96) {
      out << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      col += 4;
    }
  }
  out << '"';
}

std::string escape_key(const std::string& key) {
  std::ostringstream s;
  write_literal(s, key);
  return s.str();
}

void write_if_changed(const fs::path& output, const std::string& text) {
  if (fs::exists(output) && read_file(output) == text) return;
  fs::create_directories(output.parent_path());
  std::ofstream f(output, std::ios::binary | std::ios::trunc);
  if (!f) fail("cannot write " + output.string());
  f << text;
  if (!f) fail("cannot write " + output.string());
}

void split_name(const std::string& function, std::string& ns, std::string& name) {
  auto sep = function.rfind("::");
  ns = sep == std::string::npos ? "" : function.substr(0, sep);
  name = sep == std::string::npos ? function : function.substr(sep + 2);
}

int embed_text(int argc, char** argv) {
  if (argc != 6 || std::string(argv[4]) != "--function")
    fail("usage: embed_ui --text <file> <output.cpp> --function ns::name");
  std::string ns, name;
  split_name(argv[5], ns, name);
  std::ostringstream out;
  out << "// Generated by tools/embed_ui from " << fs::path(argv[2]).filename().string() << ". Do not edit.\n"
      << "#include <string_view>\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "std::string_view " << name << "() {\n  static constexpr char kText[] =\n    ";
  write_literal(out, read_file(argv[2]));
  out << ";\n  return {kText, sizeof kText - 1};\n}\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";
  write_if_changed(argv[3], out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--text") return embed_text(argc, argv);
  if (argc < 3) fail("usage: embed_ui <folder> <output.cpp> [--function ns::name] [--quality q]");
  fs::path root = argv[1];
  fs::path output = argv[2];
  std::string function = "mirelva::shell::ui_files";
  int quality = 11;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    if (opt == "--function")
      function = argv[i + 1];
    else if (opt == "--quality")
      quality = std::atoi(argv[i + 1]);
    else
      fail("unknown option " + opt);
  }

  std::vector<File> files;
  if (fs::exists(root)) {
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      File f;
      f.key = "/" + fs::relative(it->path(), root).generic_string();
      f.raw = read_file(it->path());
      files.push_back(std::move(f));
    }
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Compress in parallel: the fonts and the chart library take most of the time.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  unsigned nthreads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 8));
  for (unsigned t = 0; t < nthreads; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < files.size();) files[i].packed = compress(files[i].raw, quality);
    });
  for (auto& w : workers) w.join();

  Index ix;
  bool built = files.empty();
  for (uint64_t k = 0x6d6972656c7661ULL; !built && k < 0x6d6972656c7661ULL + 1000; ++k)
    built = build_index(files, k, ix);
  if (!built) fail("no perfect hash found");
  if (files.empty()) ix.disp.assign(1, {0, 0});

  std::string ns, name;
  split_name(function, ns, name);

  std::ostringstream out;
  out << "// Generated by tools/embed_ui from the files of " << root.filename().string() << "/. Do not edit.\n"
      << "#include \"shell/core/embedded_files.h\"\n\n"
      << "namespace {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].raw.size() << " -> " << files[i].packed.size() << " bytes\n"
        << "const unsigned char kData" << i << "[] =\n    ";
    write_literal(out, files[i].packed);
    out << ";\n";
  }
  std::vector<size_t> by_slot(files.size());
  for (size_t i = 0; i < files.size(); ++i) by_slot[ix.slot_of[i]] = i;
  if (!files.empty()) {
    out << "\nconst mirelva::shell::EmbeddedEntry kEntries[] = {\n";
    for (size_t s = 0; s < files.size(); ++s) {
      size_t i = by_slot[s];
      out << "    {" << escape_key(files[i].key) << ", kData" << i << ", " << files[i].packed.size() << ", "
          << files[i].raw.size() << "},\n";
    }
    out << "};\n";
  }
  out << "\nconst mirelva::shell::EmbeddedDisplacement kDisplacements[] = {\n";
  for (auto& d : ix.disp) out << "    {" << d.d1 << ", " << d.d2 << "},\n";
  out << "};\n}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "const mirelva::shell::EmbeddedFiles& " << name << "() {\n"
      << "  static constexpr mirelva::shell::EmbeddedFiles kFiles(" << (files.empty() ? "nullptr" : "kEntries") << ", "
      << files.size() << ", kDisplacements, " << ix.disp.size() << ", " << ix.hash_key << "ULL);\n"
      << "  return kFiles;\n}\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";

  // Written only when something changed, so an unchanged table does not rebuild its users.
  write_if_changed(output, out.str());
  return 0;
}
