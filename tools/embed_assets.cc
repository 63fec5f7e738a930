// Build-time tool: compresses the interface build with Brotli into one blob that the executable
// pulls in with .incbin, and writes the index (path → offset, size, original size) plus the
// default window icon as raw RGBA.
//
// Usage: embed_assets <dist-dir> <icon-32x32.png> <out-dir>
// Writes <out-dir>/embedded_files.bin, embedded_files.S and embedded_files.cc.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

// Writes `content` only when it differs, so an unchanged interface does not relink.
bool write_if_changed(const fs::path& p, const std::string& content) {
  std::string old;
  if (read_file(p, &old) && old == content) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::string c_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

bool is_text(const fs::path& p) {
  static const char* const kText[] = {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".map"};
  std::string ext = p.extension().string();
  return std::any_of(std::begin(kText), std::end(kText), [&](const char* e) { return ext == e; });
}

// Decodes the icon to 32×32 RGBA rows without padding; empty on failure.
std::string icon_rgba(const fs::path& png) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), &err);
  if (!pb) {
    std::cerr << "embed_assets: cannot read " << png << ": " << (err ? err->message : "?") << "\n";
    if (err) g_error_free(err);
    return {};
  }
  if (!gdk_pixbuf_get_has_alpha(pb)) {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    g_object_unref(pb);
    pb = with_alpha;
  }
  std::string out;
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w == 32 && h == 32 && gdk_pixbuf_get_n_channels(pb) == 4 &&
      gdk_pixbuf_get_bits_per_sample(pb) == 8) {
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(px + y * stride), w * 4);
  } else {
    std::cerr << "embed_assets: " << png << " must be a 32x32 8-bit image\n";
  }
  g_object_unref(pb);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist-dir> <icon-32x32.png> <out-dir>\n";
    return 2;
  }
  const fs::path dist = fs::absolute(argv[1]);
  const fs::path icon = fs::absolute(argv[2]);
  const fs::path out = fs::absolute(argv[3]);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (!fs::is_directory(dist)) {
    std::cerr << "embed_assets: " << dist << " is not a folder; run `npm run build` in ui/\n";
    return 1;
  }

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  std::string blob;
  std::ostringstream index;
  size_t raw_total = 0;
  for (const fs::path& f : files) {
    std::string data;
    if (!read_file(f, &data)) {
      std::cerr << "embed_assets: cannot read " << f << "\n";
      return 1;
    }
    size_t enc_size = BrotliEncoderMaxCompressedSize(data.size());
    if (enc_size == 0) enc_size = data.size() + 1024;
    std::string enc(enc_size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               is_text(f) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &enc_size,
                               reinterpret_cast<uint8_t*>(enc.data()))) {
      std::cerr << "embed_assets: compression failed for " << f << "\n";
      return 1;
    }
    size_t offset = blob.size();
    blob.append(enc.data(), enc_size);
    raw_total += data.size();
    index << "  {" << c_string("/" + fs::relative(f, dist).generic_string())
          << ", tolvane_embedded_blob + " << offset << ", " << enc_size << "u, " << data.size()
          << "u},\n";
  }

  std::string rgba = icon_rgba(icon);
  if (rgba.size() != 32 * 32 * 4) return 1;

  const fs::path bin = out / "embedded_files.bin";
  std::ostringstream s;
  s << "  .section .rodata.tolvane_embedded,\"a\",@progbits\n"
    << "  .balign 16\n"
    << "  .global tolvane_embedded_blob\n"
    << "  .type tolvane_embedded_blob, @object\n"
    << "tolvane_embedded_blob:\n"
    << "  .incbin \"" << bin.string() << "\"\n"
    << "  .byte 0\n"  // keeps the symbol valid when the folder is empty
    << "  .size tolvane_embedded_blob, . - tolvane_embedded_blob\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";

  std::ostringstream cc;
  cc << "// Generated by embed_assets from the interface build; do not edit.\n"
     << "#include \"shell/embedded_files.h\"\n\n"
     << "extern \"C\" const uint8_t tolvane_embedded_blob[];\n\n"
     << "namespace tolvane_lib::shell {\n\nnamespace {\n\n"
     << "const EmbeddedFile kFiles[] = {\n"
     << index.str();
  if (files.empty()) cc << "  {\"\", tolvane_embedded_blob, 0u, 0u},\n";
  cc << "};\n\nconst uint8_t kIcon[] = {";
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 24 == 0) cc << "\n ";
    cc << ' ' << static_cast<unsigned>(static_cast<unsigned char>(rgba[i])) << ',';
  }
  cc << "\n};\n\n}  // namespace\n\n"
     << "std::span<const EmbeddedFile> embedded_files() {\n"
     << "  return std::span<const EmbeddedFile>(kFiles, " << files.size() << ");\n}\n\n"
     << "std::span<const uint8_t> default_window_icon_rgba() { return kIcon; }\n\n"
     << "}  // namespace tolvane_lib::shell\n";

  if (!write_if_changed(bin, blob) || !write_if_changed(out / "embedded_files.S", s.str()) ||
      !write_if_changed(out / "embedded_files.cc", cc.str())) {
    std::cerr << "embed_assets: cannot write into " << out << "\n";
    return 1;
  }
  std::cerr << "embed_assets: " << files.size() << " files, " << raw_total << " bytes -> "
            << blob.size() << " bytes\n";
  return 0;
}
