// Runs the built layerpack program on fixture folders whose PNG files are written with Qt.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layer_file.h"
#include "run_length.h"

// The child process receives the test's own environment through this variable.
extern char** environ;

namespace vatcore::layerpack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Holds the exit status of the run and the standard output the program wrote.
struct Outcome {
  // Also -1000 when the pipe or the spawn fails, and -2000 minus the signal number when a signal
  // ends the child.
  int status;  // exit status as the parent sees it: -1 reads as 255
  std::string out;
};

// Runs the program with `args`, capturing its standard output; with a `signal`, sends it that
// signal once its first progress line has arrived.
Outcome RunProgram(const std::vector<std::string>& args, int signal = 0) {
  // posix_spawn wants non-const char pointers, so argv points into local copies that outlive the
  // spawn, with the program path first and a null pointer last.
  std::vector<char*> argv;
  std::string program = LAYERPACK_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {-1000, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and both original descriptors are
  // closed so that only the child's stdout keeps the pipe open.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end; otherwise read would never see end of file and the loop
  // would block after the child exits.
  close(fds[1]);
  Outcome outcome{-1000, ""};
  bool sent = signal == 0;
  char chunk[4096];
  ssize_t n;
  // Reads until end of file, which arrives once the child has exited and its stdout is closed.
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
    outcome.out.append(chunk, static_cast<size_t>(n));
    // The signal goes out at most once, after the first complete line, and never when the spawn
    // failed and pid is meaningless.
    if (!sent && spawned == 0 && outcome.out.find('\n') != std::string::npos) {
      kill(pid, signal);
      sent = true;
    }
  }
  close(fds[0]);
  // After a failed spawn there is no child to wait for, so status stays -1000.
  if (spawned != 0) return outcome;
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
  return outcome;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, which tests use to check that no output was
  // written.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void WritePng(const fs::path& path, const QImage& image) {
  // A failing ASSERT here only returns from this helper; the calling test keeps running with the
  // file missing.
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A grey image whose pixels are given row by row.
QImage Grey(int width, int height, const Bytes& pixels) {
  // Qt pads each grey row to a multiple of four bytes, so rows are copied one scanline at a time
  // rather than in a single block.
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels.data() + y * width, static_cast<size_t>(width));
  return image;
}

// A colour gradient, so that every preview pixel differs from its neighbours.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    // Each channel stays below 256: x * 255 / width peaks at 254 for the last column.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) % 256));
  }
  return image;
}

// One key:value pair per line, naming the type-10 row with its declared values and every print
// setting.
const char* const kPellix10Settings =
    "machineName:Pellix10\nmachineX:55.44\nmachineY:98.637\nmachineZ:140\nresolutionX:960\n"
    "resolutionY:1708\nZThick:0.05\nlayerTime_ms:8000\nbottomLayerTime_ms:60000\n"
    "materialStableTime_ms:1500\nbottomMaterialStableTime_ms:2500\nbottomLayerHigh:6\nliftDistance:5\n"
    "liftDistance2:1.5\nliftSpeed:90\nliftBottomSpeed:45\n";

std::string Settings10(const std::string& name, int totalLayer) {
  std::string s = kPellix10Settings;
  // Swaps the 8-character name for `name`, then appends the layer count the program is to pack.
  s.replace(s.find("Pellix10"), 8, name);
  return s + "totalLayer:" + std::to_string(totalLayer) + "\n";
}

// Uses CRLF line endings and gives only the machine keys, so it also covers settings with no print
// values.
std::string Settings30(const std::string& name, int totalLayer) {
  return "machineName:" + name +
         "\r\nmachineX:68.04\r\nmachineY:120.96\r\nmachineZ:170\r\nresolutionX:1440\r\nresolutionY:2560\r\n"
         "totalLayer:" +
         std::to_string(totalLayer) + "\r\n";
}

std::string PercentLines(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += "percent:" + std::to_string(v) + "\n";
  return s;
}

const std::string kTenLines = PercentLines({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});

// The preview section as the file must hold it, computed with the same Qt operations.
Bytes ExpectedPreview(const QImage& source) {
  // The preview is stretched to exactly 120 by 150 without keeping its aspect ratio; pixel()
  // yields one 32-bit colour per pixel in row order.
  const QImage scaled = source.scaled(120, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::vector<uint32_t> rgb;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 120; ++x) rgb.push_back(scaled.pixel(x, y));
  }
  Bytes out;
  AppendPreviewBytes(rgb, out);
  return out;
}

int32_t I32At(const Bytes& b, size_t offset) {
  uint32_t v = 0;
  // Assembles a little-endian int32; at() throws on a short file instead of reading past its end.
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(offset + static_cast<size_t>(i));
  return static_cast<int32_t>(v);
}

Bytes Slice(const Bytes& b, size_t from, size_t count) {
  // Written as count > size - from so that a huge count cannot overflow; out-of-range requests
  // give an empty slice.
  if (from > b.size() || count > b.size() - from) return {};
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Splits the layer records that follow the preview; empty when they do not tile the rest exactly.
std::vector<Bytes> Records(const Bytes& file) {
  std::vector<Bytes> records;
  // Records start after the 172-byte header plus the 8 + 36000 bytes of the preview section.
  size_t offset = 180 + 36000;
  while (offset < file.size()) {
    if (file.size() - offset < 4) return {};
    const int32_t n = I32At(file, offset);
    // The length is checked against the bytes left after its own 4-byte field; a negative or
    // overlong length rejects the whole file.
    if (n < 0 || static_cast<size_t>(n) > file.size() - offset - 4) return {};
    records.push_back(Slice(file, offset + 4, static_cast<size_t>(n)));
    offset += 4 + static_cast<size_t>(n);
  }
  return records;
}

// Encoded record of an all-black layer once scaled to 480 by 854, whatever the source size.
const Bytes kBlack480x854 = {0x06, 0x04, 0x01, 0x04, 0x00};

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep parallel runs apart; leftovers from an earlier run are
    // cleared first.
    root_ = fs::temp_directory_path() / ("layerpack_program_test_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(root_);
    fs::create_directories(input());
  }
  void TearDown() override { fs::remove_all(root_); }

  // The space in the folder name checks that a path with a space reaches the program as one argv
  // entry.
  fs::path input() const { return root_ / "input folder"; }
  fs::path output() const { return root_ / "out.vtr"; }

  // A complete Pellix10 folder: gradient preview and `count` black layers of odd sizes.
  void MakeFolder10(int count, const std::string& name = "Pellix10") {
    WriteFile(input() / "parameter.cfg", Settings10(name, count));
    WritePng(input() / "preview.png", Gradient(333, 201));
    for (int i = 1; i <= count; ++i)
      WritePng(input() / (std::to_string(i) + ".png"), Filled(37 + i, 61, qRgb(0, 0, 0)));
  }

  Outcome Run() { return RunProgram({input().string(), output().string()}); }

  fs::path root_;
};

TEST_F(ProgramFolder, WrongArgumentCountPrintsErrorZeroAndTouchesNothing) {
  MakeFolder10(1);
  const std::vector<std::vector<std::string>> calls = {
      {}, {input().string()}, {input().string(), output().string(), "extra"}};
  for (const auto& args : calls) {
    const Outcome o = RunProgram(args);
    // The program's exit value of -1 reaches the parent as 255.
    EXPECT_EQ(o.status, 255) << args.size();
    EXPECT_EQ(o.out, "Error0: command-line arguments error\n") << args.size();
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(ProgramFolder, Pellix10FileByteForByte) {
  MakeFolder10(10);
  const Outcome o = Run();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kTenLines);
  const Bytes file = ReadFile(output());
  // A 172-byte header, 8 + 36000 preview bytes, and ten records of a 4-byte length plus 5 bytes of
  // data.
  ASSERT_EQ(file.size(), 180u + 36000u + 10 * (4 + 5));

  // Eight signature bytes and five int32 fields: the type code 10 lies at offset 16 and the
  // parameter count 34 at offset 24.
  Bytes header = {'V', 'a', 'n', 't', 'r', 'y', '3', 'D', 0x01, 0, 0,  0xFF, 1, 0,
                  0,   0,   10,  0,   0,   0,   0,   0,   0,    0, 34, 0,    0, 0};
  const uint32_t slotBits[34] = {0x410A8734, 0x410A8734, 0x43F00000, 0x44558000, 0x3D4CCCCD, 0x45FA0000, 0x476A6000,
                                 0x41200000, 0x44BB8000, 0x451C4000, 0x40C00000, 0x3F19999A, 0x40A00000, 0x3FC00000,
                                 0x42B40000, 0x42B40000, 0x42340000, 0x42340000, 0x40A00000, 0x42700000, 0x41200000,
                                 0x44160000, 0x44160000, 0x40000000, 0x3E4CCCCD, 0x42700000, 0x3F800000, 0x40C00000,
                                 0x43160000, 0x447A4000, 0x430C0000, 0,          0,          0};
  for (uint32_t bits : slotBits) {
    // Each slot's bits are stored little-endian, filling offsets 28 to 163.
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<uint8_t>(bits >> shift));
  }
  // Offset 164 holds the layer count; offset 168 holds 4.
  for (uint8_t b : {10, 0, 0, 0, 4, 0, 0, 0}) header.push_back(b);
  EXPECT_EQ(Slice(file, 0, 172), header);

  // The expected preview is built with the same Qt scaling, so any difference lies in the byte
  // packing.
  EXPECT_EQ(Slice(file, 172, 8 + 36000), ExpectedPreview(Gradient(333, 201)));
  const std::vector<Bytes> records = Records(file);
  ASSERT_EQ(records.size(), 10u);
  for (const Bytes& r : records) EXPECT_EQ(r, kBlack480x854);
}

TEST_F(ProgramFolder, SolidPreviewIsItsRgb565) {
  MakeFolder10(0);
  WritePng(input() / "preview.png", Filled(50, 70, qRgb(0xFF, 0x80, 0x40)));
  ASSERT_EQ(Run().status, 0);
  const Bytes file = ReadFile(output());
  ASSERT_EQ(file.size(), 180u + 36000u);
  // Orange 0xFF, 0x80, 0x40 keeps the top 5, 6 and 5 bits as 31, 32 and 8, which gives 0xFC08,
  // stored high byte first.
  for (size_t i = 180; i < file.size(); i += 2) {
    ASSERT_EQ(file[i], 0xFC) << i;
    ASSERT_EQ(file[i + 1], 0x08) << i;
  }
}

TEST_F(ProgramFolder, Kesta10WritesTheSameFileAsPellix10) {
  MakeFolder10(3);
  ASSERT_EQ(Run().status, 0);
  const Bytes pellix = ReadFile(output());
  WriteFile(input() / "parameter.cfg", Settings10("Kesta10", 3));
  const Outcome o = Run();
  ASSERT_EQ(o.status, 0);
  // Three layers give 1 * 100 / 3 = 33, then 66, then 100, truncated each time.
  EXPECT_EQ(o.out, PercentLines({33, 66, 100}));
  EXPECT_EQ(ReadFile(output()), pellix);
}

TEST_F(ProgramFolder, Machine30KeepsLayerSizesAndReadsRunsAcrossRows) {
  WriteFile(input() / "parameter.cfg", Settings30("Kesta20", 3));
  WritePng(input() / "preview.png", Filled(10, 10, qRgb(1, 2, 3)));
  WritePng(input() / "1.png", Filled(1440, 2560, qRgb(255, 255, 255)));
  // Width 5 leaves padding after each row of Qt's grey image; rows join into one stream.
  WritePng(input() / "2.png", Grey(5, 3,
                                   {0x00, 0x00, 0x00, 0xFF, 0xF3,  //
                                    0xF0, 0x1F, 0x10, 0x10, 0x10,  //
                                    0x10, 0x10, 0x10, 0x10, 0x10}));
  WritePng(input() / "3.png", Filled(2, 1, qRgb(0, 0, 0)));
  const Outcome o = Run();
  ASSERT_EQ(o.status, 0);
  const Bytes file = ReadFile(output());
  // Offset 16 holds the type code, here 30 for Kesta20.
  EXPECT_EQ(I32At(file, 16), 30);
  const std::vector<Bytes> records = Records(file);
  ASSERT_EQ(records.size(), 3u);
  // The 1440 by 2560 white layer keeps its size rather than being scaled as type-10 layers are.
  EXPECT_EQ(records[0], (Bytes{0xF3, 0xF8, 0xF4, 0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(records[1], (Bytes{0x03, 0xF3, 0x19}));
  EXPECT_EQ(records[2], (Bytes{0x02}));
}

TEST_F(ProgramFolder, Machine10LayersAreScaledSmoothlyThenGrey) {
  MakeFolder10(1);
  QImage layer = Gradient(97, 130);
  WritePng(input() / "1.png", layer);
  ASSERT_EQ(Run().status, 0);
  const QImage grey = layer.scaled(480, 854, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
  Bytes expected;
  // The expected record uses the real row stride, so padding in Qt's grey rows must be skipped by
  // the encoder.
  EncodeLayer(GreyView{grey.constBits(), 480, 854, static_cast<size_t>(grey.bytesPerLine())}, expected);
  const std::vector<Bytes> records = Records(ReadFile(output()));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], expected);
  // A large encoding shows the gradient survived the scaling, so the match is not between two
  // trivially uniform layers.
  EXPECT_GT(expected.size(), 100u);
}

TEST_F(ProgramFolder, MissingSeventhLayerLeavesSixRecords) {
  MakeFolder10(10);
  fs::remove(input() / "7.png");
  const Outcome o = Run();
  EXPECT_EQ(o.status, 255);
  // Progress stops after layer 6 and the error line follows; the partial file is kept rather than
  // removed.
  EXPECT_EQ(o.out, PercentLines({10, 20, 30, 40, 50, 60}) + "error code: -6\n");
  const Bytes file = ReadFile(output());
  EXPECT_EQ(file.size(), 180u + 36000u + 6 * 9);
  EXPECT_EQ(Records(file).size(), 6u);
}

TEST_F(ProgramFolder, MissingPreviewLeavesTheHeaderOnly) {
  MakeFolder10(2);
  fs::remove(input() / "preview.png");
  const Outcome o = Run();
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "error code: -5\n");
  const Bytes file = ReadFile(output());
  // On a preview failure the header is already on disk and nothing after it is written.
  ASSERT_EQ(file.size(), 172u);
  EXPECT_EQ(I32At(file, 164), 2);
  EXPECT_EQ(I32At(file, 168), 4);
}

// A PNG whose header claims `width` × `height` but holds a 1-pixel image's data.
std::string ForgedPng(uint32_t width, uint32_t height, const fs::path& scratch) {
  WritePng(scratch, Filled(1, 1, qRgb(0, 0, 0)));
  Bytes png = ReadFile(scratch);
  fs::remove(scratch);
  for (int i = 0; i < 4; ++i) {
    // The IHDR width sits at bytes 16 to 19 and the height at 20 to 23, both big-endian as PNG
    // requires.
    png.at(16 + static_cast<size_t>(i)) = static_cast<uint8_t>(width >> (24 - 8 * i));
    png.at(20 + static_cast<size_t>(i)) = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The chunk's CRC-32 covers the type and the 13 data bytes.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    // Bitwise CRC-32 with the reflected polynomial; 0u - (crc & 1u) is all ones when the low bit
    // is set and zero otherwise, so the polynomial is XORed in only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFF;
  // The CRC goes big-endian into bytes 29 to 32, right after the 13 data bytes, so the forged
  // header still passes its checksum.
  for (int i = 0; i < 4; ++i) png.at(29 + static_cast<size_t>(i)) = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return std::string(png.begin(), png.end());
}

// Broken PNG files, each given as the preview (result -5) and as a layer (result -6).
std::vector<std::pair<const char*, std::string>> BrokenPngs(const fs::path& scratch) {
  // A real 300 by 300 PNG serves as the source for the truncated cases.
  WritePng(scratch, Gradient(300, 300));
  const Bytes b = ReadFile(scratch);
  const std::string valid(b.begin(), b.end());
  fs::remove(scratch);
  return {
      {"empty", ""},
      {"text", "this is no picture"},
      {"not an image", std::string(5000, '\x89')},
      {"truncated in half", valid.substr(0, valid.size() / 2)},
      {"truncated at the end", valid.substr(0, valid.size() - 40)},
      {"signature only", valid.substr(0, 8)},
      {"absurd size", ForgedPng(100000, 100000, scratch)},
      {"int overflow size", ForgedPng(0x7FFFFFFF, 0x7FFFFFFF, scratch)},
  };
}

TEST_F(ProgramFolder, BrokenPreviewIsMinusFive) {
  for (const auto& [what, content] : BrokenPngs(root_ / "scratch.png")) {
    MakeFolder10(1);
    WriteFile(input() / "preview.png", content);
    const Outcome o = Run();
    EXPECT_EQ(o.status, 255) << what;
    EXPECT_EQ(o.out, "error code: -5\n") << what;
    // Each failure leaves exactly the 172-byte header.
    EXPECT_EQ(ReadFile(output()).size(), 172u) << what;
  }
  MakeFolder10(1);
  fs::remove(input() / "preview.png");
  // A directory in place of the preview file must give the same error as an unreadable image.
  fs::create_directory(input() / "preview.png");
  EXPECT_EQ(Run().out, "error code: -5\n");
}

TEST_F(ProgramFolder, BrokenLayerIsMinusSix) {
  for (const auto& [what, content] : BrokenPngs(root_ / "scratch.png")) {
    MakeFolder10(3);
    WriteFile(input() / "2.png", content);
    const Outcome o = Run();
    EXPECT_EQ(o.status, 255) << what;
    // Layer 1 is packed and reported before layer 2 fails, so one record remains in the file.
    EXPECT_EQ(o.out, "percent:33\nerror code: -6\n") << what;
    EXPECT_EQ(Records(ReadFile(output())).size(), 1u) << what;
  }
}

TEST_F(ProgramFolder, SettingsAndMachineFailures) {
  struct Case {
    const char* what;
    std::string settings;  // empty: no parameter.cfg at all
    const char* line;
  };
  std::string leadingSpaceName = Settings10("Pellix10", 1);
  // The space goes in front of the first key, so the name key itself no longer matches.
  leadingSpaceName.replace(0, 0, " ");
  std::string cutByEmptyLine = Settings10("Pellix10", 1);
  // Every key remains in the file, yet this case expects the machine check to fail.
  cutByEmptyLine.insert(cutByEmptyLine.find("resolutionY"), "\n");
  std::string resolution1709 = Settings10("Pellix10", 1);
  resolution1709.replace(resolution1709.find("1708"), 4, "1709");
  const Case cases[] = {
      {"no parameter.cfg", "", "error code: -2\n"},
      {"wrong case", Settings10("pellix10", 1), "error code: -3\n"},
      {"unknown model", Settings10("Pellix20", 1), "error code: -3\n"},
      {"other machine's sizes", Settings30("Pellix10", 1), "error code: -3\n"},
      {"resolutionY 1709", resolution1709, "error code: -3\n"},
      {"key with leading space", leadingSpaceName, "error code: -3\n"},
      {"empty line before resolutionY", cutByEmptyLine, "error code: -3\n"},
  };
  for (const Case& c : cases) {
    MakeFolder10(1);
    fs::remove(input() / "parameter.cfg");
    if (!c.settings.empty()) WriteFile(input() / "parameter.cfg", c.settings);
    // Clearing the output first lets the existence check below see only what this run wrote.
    fs::remove(output());
    const Outcome o = Run();
    EXPECT_EQ(o.status, 255) << c.what;
    EXPECT_EQ(o.out, c.line) << c.what;
    // Settings and machine failures leave no output file at all, unlike preview or layer failures.
    EXPECT_FALSE(fs::exists(output())) << c.what;
  }
  fs::remove(input() / "parameter.cfg");
  fs::create_directory(input() / "parameter.cfg");
  // A directory named parameter.cfg counts as missing settings, giving -2.
  EXPECT_EQ(Run().out, "error code: -2\n");
}

TEST_F(ProgramFolder, MissingInputFolderIsMinusOne) {
  const Outcome o = RunProgram({(root_ / "nowhere").string(), output().string()});
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "error code: -1\n");
  // An empty input path fails the same way as a nonexistent folder.
  EXPECT_EQ(RunProgram({"", output().string()}).out, "error code: -1\n");
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(ProgramFolder, UnopenableOutputIsMinusFour) {
  MakeFolder10(1);
  // The output's parent directory does not exist, so opening the output fails.
  const Outcome o = RunProgram({input().string(), (root_ / "missing dir" / "out.vtr").string()});
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "error code: -4\n");
}

TEST_F(ProgramFolder, RelativeOutputPathResolvesAgainstTheInputFolder) {
  MakeFolder10(1);
  const Outcome o = RunProgram({input().string(), "packed.vtr"});
  EXPECT_EQ(o.status, 0);
  // "packed.vtr" is created inside the input folder: the header, the preview and one 9-byte
  // record.
  EXPECT_EQ(ReadFile(input() / "packed.vtr").size(), 180u + 36000u + 9);
}

TEST_F(ProgramFolder, FullDiskIsMinusSeven) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no full device here";
  MakeFolder10(12);
  // Writes to /dev/full fail with no space left, which the program reports as -7.
  const Outcome o = RunProgram({input().string(), "/dev/full"});
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.out, "error code: -7\n");
}

TEST_F(ProgramFolder, NoLayersWritesHeaderAndPreview) {
  MakeFolder10(0);
  const Outcome o = Run();
  EXPECT_EQ(o.status, 0);
  // With no layers no progress line is printed at all.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadFile(output()).size(), 180u + 36000u);
}

TEST_F(ProgramFolder, ProgressNeverPassesHundred) {
  MakeFolder10(25);
  const Outcome o = Run();
  EXPECT_EQ(o.status, 0);
  // Twenty-five layers give twelve lines, and those past the tenth stay at 100.
  EXPECT_EQ(o.out, PercentLines({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}));
  EXPECT_EQ(Records(ReadFile(output())).size(), 25u);
}

TEST_F(ProgramFolder, InterruptedRunRemovesItsPartialFileAndExits130) {
  // Enough layers that packing is still under way when the first progress line is read.
  const int count = 1000;
  WriteFile(input() / "parameter.cfg", Settings10("Pellix10", count));
  WritePng(input() / "preview.png", Gradient(120, 150));
  WritePng(input() / "1.png", Filled(960, 1708, qRgb(0, 0, 0)));
  // Hard links give 1000 layer files while storing only one image on disk.
  for (int i = 2; i <= count; ++i) fs::create_hard_link(input() / "1.png", input() / (std::to_string(i) + ".png"));
  for (const int signal : {SIGINT, SIGTERM}) {
    const Outcome o = RunProgram({input().string(), output().string()}, signal);
    // Both SIGINT and SIGTERM end the program with status 130 and no error line, and its partial
    // output file is deleted.
    EXPECT_EQ(o.status, 130) << signal;
    EXPECT_EQ(o.out.substr(0, 11), "percent:10\n") << signal;
    EXPECT_EQ(o.out.find("error code"), std::string::npos) << signal;
    EXPECT_FALSE(fs::exists(output())) << signal;
  }
}

}  // namespace
}  // namespace vatcore::layerpack
