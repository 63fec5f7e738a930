/*
 * Checks request answering at two levels. The ServeTest cases run path choice, decoding, content
 * types and failures against small tables compressed in memory, so each expected result is written
 * out beside its input. The EmbeddedInterfaceTest cases take the table built into the program and
 * compare it with the interface's build folder on disk, which must therefore exist when they run.
 */
#include "shell/serve.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace tolvane_lib::shell {
namespace {

// A table of files compressed the way the build tool does it.
class FakeTable {
 public:
  // Entries hold raw pointers into paths_ and blobs_. Each string sits behind its own unique_ptr
  // because a vector that grows moves its elements, and a short string moved that way would take
  // its characters to a new address. The FakeTable must outlive any table made from it.
  explicit FakeTable(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, content] : files) {
      size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
      auto buf = std::make_unique<std::string>(size, '\0');
      // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
      // resize then applies before the data pointer is recorded.
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const uint8_t*>(content.data()), &size,
                                        reinterpret_cast<uint8_t*>(buf->data())));
      buf->resize(size);
      paths_.push_back(std::make_unique<std::string>(path));
      entries_.push_back({paths_.back()->c_str(), reinterpret_cast<const uint8_t*>(buf->data()), size,
                          content.size()});
      blobs_.push_back(std::move(buf));
    }
  }
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::vector<std::unique_ptr<std::string>> paths_;
  std::vector<std::unique_ptr<std::string>> blobs_;
  std::vector<EmbeddedFile> entries_;
};

// Built on first use and kept until the program ends, so tables taken from it in several tests
// keep valid pointers.
const FakeTable& site() {
  static const FakeTable t({
      {"/index.html", "<html>page</html>"},
      {"/assets/index-abc.js", "console.log('entry')"},
      {"/assets/index-abc.css", "body{}"},
      {"/about.html", "<html>about</html>"},
      {"/docs/index.html", "<html>docs</html>"},
      {"/caf\xC3\xA9.txt", "coffee"},
      {"/a b.json", "{}"},
      {"/icon.svg", "<svg/>"},
  });
  return t;
}

// The fallback flag is checked as well as the path, since "/" and an unknown route both give
// "/index.html" and differ only there. For "/about//" the steps leave "about/", so the candidates
// are "/about/", "/about/.html" and "/about//index.html", none of them in the table.
TEST(ServeTest, ChoosesTheFileForEachRequestPath) {
  struct Case {
    std::string request;
    std::string path;
    bool fallback;
  };
  const Case cases[] = {
      {"/", "/index.html", false},
      {"", "/index.html", false},
      {"/index.html", "/index.html", false},
      {"/assets/index-abc.js", "/assets/index-abc.js", false},
      {"/assets/index-abc.js/", "/assets/index-abc.js", false},  // one trailing "/" goes
      {"/about", "/about.html", false},
      {"/docs", "/docs/index.html", false},
      {"/docs/", "/docs/index.html", false},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", false},
      {"/caf%c3%a9.txt", "/caf\xC3\xA9.txt", false},
      {"/a%20b.json", "/a b.json", false},
      {"/repo/abc/branch/main/project/web", "/index.html", true},  // a deep route gets the page
      {"/assets/missing-123.js", "/index.html", true},
      {"/caf%E9.txt", "/index.html", true},  // Latin-1 escape is not UTF-8: replaced, no match
      {"//about", "/index.html", true},      // only one leading "/" is removed
      {"/about//", "/index.html", true},     // only one trailing "/" is removed
  };
  AssetTable table = site().table();
  for (const auto& c : cases) {
    ServeTarget t = choose_file(c.request, table);
    EXPECT_EQ(t.path, c.path) << "request " << c.request;
    EXPECT_EQ(t.fallback, c.fallback) << "request " << c.request;
  }
}

// The deep route has no extension of its own; its HTML type shows that the type follows the file
// served.
TEST(ServeTest, AnswersWithDecompressedBytesAndContentType) {
  struct Case {
    std::string request;
    std::string bytes;
    std::string type;
  };
  const Case cases[] = {
      {"/", "<html>page</html>", "text/html; charset=utf-8"},
      {"/some/deep/route", "<html>page</html>", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "console.log('entry')", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "body{}", "text/css; charset=utf-8"},
      {"/icon.svg", "<svg/>", "image/svg+xml"},
      {"/a%20b.json", "{}", "application/json"},
  };
  AssetTable table = site().table();
  for (const auto& c : cases) {
    auto served = serve(c.request, table);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->bytes, c.bytes) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
}

// Covers both error exits of serve(): the lookup that finds no fallback page, and the
// decompression that fails.
TEST(ServeTest, FailsWithoutIndexOrWithCorruptData) {
  FakeTable no_index(std::vector<std::pair<std::string, std::string>>{{"/app.js", "x"}});
  EXPECT_FALSE(serve("/missing", no_index.table()));

  // The entry is found, so the error has to come from decompressing these four bytes, and its text
  // must name the file concerned.
  const uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  const EmbeddedFile corrupt[] = {{"/index.html", garbage, sizeof garbage, 10}};
  auto served = serve("/", AssetTable(corrupt));
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("/index.html"), std::string::npos);
}

// Malformed escapes and invalid UTF-8 are handled in separate passes: "%zz" is copied through
// unchanged by the first, while "%FF" decodes to one byte there and is replaced by the second.
TEST(ServeTest, PercentDecodesAndReplacesInvalidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"%41%42c", "ABc"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"100%", "100%"},              // a lone "%" stays
      {"%4", "%4"},                  // so does a short escape
      {"%zz%20", "%zz "},            // and one that is not hex
      {"%FF", "\xEF\xBF\xBD"},        // not UTF-8: U+FFFD
      {"%C3", "\xEF\xBF\xBD"},        // truncated sequence
      {"%C3%A9%C3", "\xC3\xA9\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three bad bytes
      {"%F0%9F%8E%89", "\xF0\x9F\x8E\x89"},
      {"%E2%82x", "\xEF\xBF\xBDx"},   // maximal bad prefix becomes one U+FFFD
      {"%2F", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

// Extensions are compared whole and in lower case, so ".woff2" is not taken for ".woff" and
// ".HTML" matches ".html".
TEST(ServeTest, ContentTypesByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/x/INDEX.HTML", "text/html; charset=utf-8"},
      {"/a.js", "text/javascript; charset=utf-8"},
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.json", "application/json"},
      {"/a.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/f.woff2", "font/woff2"},
      {"/f.woff", "font/woff"},
      {"/a.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// Binary mode keeps the bytes unaltered for an exact comparison. An empty file gives an empty
// string, and so does one that cannot be opened.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EmbeddedInterfaceTest, CarriesEveryFileOfTheBuildByteForByte) {
  const std::filesystem::path dist = TOLVANE_UI_DIST;
  AssetTable table(embedded_files());
  size_t on_disk = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++on_disk;
    // generic_string() joins with "/" on every platform, as table paths do: assets/a.js under the
    // folder becomes "/assets/a.js".
    std::string path = "/" + std::filesystem::relative(e.path(), dist).generic_string();
    const EmbeddedFile* f = table.find(path);
    // Must be an assertion that stops the test, because f is dereferenced next.
    ASSERT_NE(f, nullptr) << path;
    auto bytes = AssetTable::decompress(*f);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, read_file(e.path())) << path;
  }
  // The loop shows that each file on disk is in the table; equal counts then rule out extra
  // entries left in the table.
  EXPECT_EQ(table.size(), on_disk);
}

// Goes through serve() rather than a direct lookup, so a script that was missed would come back as
// the HTML page and fail the fallback, type and byte checks.
TEST(EmbeddedInterfaceTest, ServesTheEntryScriptExactly) {
  const std::filesystem::path dist = TOLVANE_UI_DIST;
  AssetTable table(embedded_files());
  int scripts = 0;
  for (const auto& e : std::filesystem::directory_iterator(dist / "assets")) {
    if (e.path().extension() != ".js") continue;
    ++scripts;
    std::string request = "/assets/" + e.path().filename().string();
    auto served = serve(request, table);
    ASSERT_TRUE(served) << request;
    EXPECT_FALSE(served->fallback);
    EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(served->bytes, read_file(e.path())) << request;
  }
  // Without this, a folder holding no scripts would pass with nothing compared.
  EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace tolvane_lib::shell
