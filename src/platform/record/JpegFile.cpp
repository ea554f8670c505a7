/*
 * Decodes a JPEG file with libjpeg into RGBA rows, one scanline at a time through an RGB row
 * buffer. The library reports a fatal error through OnError, which jumps back into ReadJpeg, where
 * the decoder and the file are released and the message becomes the returned error.
 */
#include "platform/record/JpegFile.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace engine {

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which OnError casts
// to the whole struct.
struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorExit*>(info->err);
  (*info->err->format_message)(info, e->message);
  // libjpeg requires that error_exit does not return to it.
  std::longjmp(e->jump, 1);
}

}  // namespace

Result<std::shared_ptr<FrameImage>> ReadJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Error{path + ": cannot be read"};
  // What the decoding changes is reached through pointers made before the jump point, so an
  // error's jump back finds them as they were left.
  const auto image = std::make_shared<FrameImage>();
  const auto rowHolder = std::make_unique<std::vector<uint8_t>>();
  std::vector<uint8_t>& row = *rowHolder;
  jpeg_decompress_struct info{};
  ErrorExit error{};
  // jpeg_std_error fills in the whole manager, so the handler is replaced after it, and both come
  // before the decoder is created, which can already fail.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  // Nothing with a destructor may be made between here and the decoder's end: an error jumps.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return Error{path + ": not a readable JPEG picture (" + error.message + ")"};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Checked before anything is sized from the header. At the limit the picture takes 16384 x 16384
  // x 4 bytes, 1 GiB.
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxJpegSide ||
      info.image_height > kMaxJpegSide) {
    const std::string size = std::to_string(info.image_width) + " x " + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return Error{path + ": a picture of " + size + " pixels (at most " + std::to_string(kMaxJpegSide) + " a side)"};
  }
  // Must stand between reading the header, which sets the default, and the start of decompression.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->rgba.resize(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4);
  row.resize(static_cast<size_t>(image->width) * 3);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, which advances output_scanline.
    const size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* out = &image->rgba[y * static_cast<size_t>(image->width) * 4];
    for (size_t x = 0; x < static_cast<size_t>(image->width); ++x) {
      out[4 * x] = row[3 * x];
      out[4 * x + 1] = row[3 * x + 1];
      out[4 * x + 2] = row[3 * x + 2];
      out[4 * x + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return image;
}

}  // namespace engine
