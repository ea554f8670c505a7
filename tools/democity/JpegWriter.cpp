/*
 * Compresses raw RGB pixels to JPEG bytes in memory and, on request, puts them in a file.
 * WriteJpeg calls EncodeJpeg first, so a failed encode returns before the path is touched. A fatal
 * libjpeg error runs OnError, which jumps back into EncodeJpeg, where it becomes an ordinary error
 * result.
 */
#include "JpegWriter.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Files.h"

namespace democity {

namespace {
// libjpeg reports a fatal error by calling error_exit, which must not return: jump back out
// with the message.
struct ErrorTrap {
  // Must stay the first member: OnError gets a pointer to this field and casts it to the whole
  // trap.
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  (*info->err->format_message)(info, trap->message);
  std::longjmp(trap->back, 1);
}
}  // namespace

engine::Result<std::vector<uint8_t>> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
  // Widening to size_t before multiplying keeps large sizes from overflowing int. A 2 x 2 picture
  // needs exactly 12 bytes.
  if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) {
    return engine::Error{"JPEG: the pixels do not fill " + std::to_string(width) + " x " + std::to_string(height)};
  }
  jpeg_compress_struct info;
  ErrorTrap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = OnError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(trap.back)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return engine::Error{std::string("JPEG: ") + trap.message};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(info.next_scanline) * size_t(width) * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_finish_compress flushes the last bytes and sets the final size, so the copy has to come
  // after it.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

engine::Status WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, int quality) {
  auto bytes = EncodeJpeg(rgb, width, height, quality);
  if (!bytes) return engine::Error{path + ": " + bytes.error()};
  return engine::files::WriteAllAtomic(path, *bytes);
}

}  // namespace democity
