/*
 * Builds small picture and video files byte by byte, so a header can claim millions of pixels
 * while the file stays tiny. The byte helpers feed one builder per format, and the result goes
 * through Write into a temporary folder. The first test asks the library for each file's claimed
 * size and its verdict on it. The second opens the oversized files through the camera source and
 * two command line tools, and looks for the expected words in what they say.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VisionTestSupport.h"
#include "platform/base/Files.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/PictureLimits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, and higher bits are dropped. 0x1234 becomes 12 34 when big, as PNG
// and JPEG need, and 34 12 otherwise, as BMP and WebP need.
void Put16(Bytes& b, uint32_t v, bool big = true) {
  if (big) {
    b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  } else {
    b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
}
// The halves must swap along with the bytes inside them: 8192 (0x2000) is 00 00 20 00 when big and
// 00 20 00 00 when little.
void Put32(Bytes& b, uint32_t v, bool big = true) {
  if (big) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
  } else {
    Put16(b, v & 0xFFFF, false);
    Put16(b, v >> 16, false);
  }
}
void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The headers of pictures that claim a size, with a few bytes of nothing for their pixels:
// what the readers see before they decode.
Bytes Png(uint32_t w, uint32_t h) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Put32(b, 13);
  Append(b, "IHDR");
  Put32(b, w);
  Put32(b, h);
  // Bit depth 8 and four zero fields complete the 13 bytes promised above; the last four zeros
  // fill the checksum's place.
  b.insert(b.end(), {8, 0, 0, 0, 0, 0, 0, 0, 0});
  Put32(b, 4);
  Append(b, "IDAT");
  b.insert(b.end(), {0x78, 0x9c, 0, 0, 0, 0, 0, 0});
  return b;
}

// A JPEG whose frame header comes after a camera's metadata, `copies` times over (a motion
// JPEG stream).
Bytes Jpeg(uint32_t w, uint32_t h, int copies = 1) {
  Bytes one = {0xFF, 0xD8};
  auto segment = [&](uint8_t marker, const Bytes& payload) {
    one.insert(one.end(), {0xFF, marker});
    // A JPEG segment's length counts its own two bytes but not the marker, so a 5000 byte payload
    // is written as 5002.
    Put16(one, static_cast<uint32_t>(payload.size() + 2));
    one.insert(one.end(), payload.begin(), payload.end());
  };
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  // Pushes the frame header to byte 5075 (2 + 5004 + 69), so a reader must walk the segments to
  // reach the size.
  exif.resize(5000, 0);
  segment(0xE1, exif);
  Bytes quant(65, 1);
  quant[0] = 0;
  segment(0xDB, quant);
  Bytes frame = {8};
  // Height comes before width in a JPEG frame header, unlike in the other formats here.
  Put16(frame, h);
  Put16(frame, w);
  frame.insert(frame.end(), {1, 1, 0x11, 0});
  segment(0xC0, frame);
  segment(0xDA, {1, 1, 0, 0, 63, 0});
  // The filler holds no 0xFF, so no marker can appear before the end of the image.
  one.insert(one.end(), 64, 0x12);
  one.insert(one.end(), {0xFF, 0xD9});
  Bytes b;
  for (int i = 0; i < copies; ++i) b.insert(b.end(), one.begin(), one.end());
  return b;
}

// A negative height marks rows stored from the top down. The cast below keeps its two's complement
// bits, and the reader is expected to report 240 for -240.
Bytes Bmp(int32_t w, int32_t h) {
  Bytes b = {'B', 'M'};
  Put32(b, 54, false);
  Put32(b, 0, false);
  Put32(b, 54, false);
  Put32(b, 40, false);
  Put32(b, static_cast<uint32_t>(w), false);
  Put32(b, static_cast<uint32_t>(h), false);
  b.resize(64, 0);
  return b;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes WebpLossless(uint32_t w, uint32_t h) {
  Bytes b;
  Append(b, "RIFF");
  Put32(b, 30, false);
  Append(b, "WEBPVP8L");
  Put32(b, 10, false);
  b.push_back(0x2F);
  // Width and height are stored less one in 14 bits each, so a side must be 1 to 16384: 9000 x 10
  // packs as 8999 | 9 << 14.
  Put32(b, (w - 1) | ((h - 1) << 14), false);
  b.resize(40, 0);
  return b;
}

std::string Write(testing_support::TempDir& dir, const std::string& name, const Bytes& bytes) {
  std::string path = dir.File(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, so the file is flushed and closed before the path is returned to a
  // reader.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace

// The size each kind of header claims is read without decoding, and the limit holds at its
// edges: 8192 on a side, 8192 x 4096 in all.
TEST(PictureLimits, HeadersTellTheirSizeAndTheLimitHoldsAtItsEdges) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height;
    bool within;
  };
  // One row past 8192 x 4096 breaks only the total; 8193 x 1 and 9000 x 10 break only the side.
  const Case cases[] = {
      {"a.png", Png(8192, 4096), 8192, 4096, true},
      {"b.png", Png(8192, 4097), 8192, 4097, false},
      {"c.jpg", Jpeg(8193, 1), 8193, 1, false},
      {"d.jpg", Jpeg(640, 480), 640, 480, true},
      {"e.bmp", Bmp(320, -240), 320, 240, true},
      {"f.pgm", Text("P5\n# a comment\n16384 16384\n255\n"), 16384, 16384, false},
      {"g.webp", WebpLossless(9000, 10), 9000, 10, false},
  };
  for (const Case& c : cases) {
    const std::string path = Write(dir, c.name, c.bytes);
    const auto size = engine::PictureFileSize(path);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
    const engine::Status st = engine::CheckPictureFile(path, c.name);
    EXPECT_EQ(st.ok(), c.within) << c.name << ": " << (st.ok() ? "" : st.error());
  }
  // Without a recognisable header, or without a file, there is no size at all.
  EXPECT_FALSE(engine::PictureFileSize(Write(dir, "notes.txt", Text("not a picture"))));
  EXPECT_FALSE(engine::PictureFileSize(dir.File("missing.png")));
}

// Footage and pictures whose headers claim 16000 x 16000 and more are refused when they are
// opened, each with an error that names the file and the size: a motion JPEG stream, a video
// whose container says it, numbered pictures; a calibration photo (kqcalib) and a target picture
// (kqtarget).
TEST(PictureLimits, EveryReaderRefusesAHugePictureWhenItOpensIt) {
  testing_support::TempDir dir;
  const std::string huge = "16384x16384 pixels: larger than the camera and picture readers take";
  Bytes y4m = Text("YUV4MPEG2 W16000 H16000 F30:1 Ip A1:1 C420jpeg\nFRAME\n");
  // A whole 4:2:0 frame of this size would take 384,000,000 bytes; 1000 stand in for it.
  y4m.resize(y4m.size() + 1000, 0x80);
  struct Case {
    std::string what;
    std::string says;
  };
  // The numbered pictures use the comma operator: the file is written first, then its folder
  // becomes the path to open.
  const Case sources[] = {
      {Write(dir, "stream.mjpeg", Jpeg(16000, 16000, 3)), "stream.mjpeg: a frame is 16000x16000 pixels"},
      {Write(dir, "raw.y4m", y4m), "raw.y4m: a frame is 16000x16000 pixels"},
      {(Write(dir, "pictures/frame_000.png", Png(16384, 16384)), dir.File("pictures")), "frame_000.png is " + huge},
  };
  for (const Case& c : sources) {
    auto source = engine::CameraSource::Open(c.what);
    ASSERT_FALSE(source.ok()) << c.what;
    EXPECT_NE(source.error().find(c.says), std::string::npos) << source.error();
  }

  const std::string photo = Write(dir, "photos/board.png", Png(16384, 16384));
  const std::string tools = vision_test::BinaryDir() + "/tools/";
  // Here `what` holds a whole command line. The first tool is given the photo's folder, the second
  // the photo itself.
  const Case runs[] = {
      {tools + "kqcalib/kqcalib --board 9x6 --out " + dir.File("camera.json") + " " + dir.File("photos"),
       "board.png is " + huge},
      {tools + "kqtarget/kqtarget build --out " + dir.File("db.kqtdb") + " " + photo, "board.png is " + huge},
  };
  for (const Case& c : runs) {
    const std::string said = dir.File("said.txt");
    // Both output streams go to one file, which each run overwrites, so the message is found
    // whichever stream carries it.
    EXPECT_NE(std::system((c.what + " > " + said + " 2>&1").c_str()), 0) << c.what;
    auto text = engine::files::ReadText(said);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find(c.says), std::string::npos) << *text;
  }
  // A refused run must also leave no output file behind.
  EXPECT_FALSE(engine::files::FileExists(dir.File("camera.json")));
  EXPECT_FALSE(engine::files::FileExists(dir.File("db.kqtdb")));
}
