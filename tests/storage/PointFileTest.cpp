/*
 * Checks the text form of coloured points in both directions and the reader that streams it from
 * disk. AppendLine turns a position and colour into one line, ParseLine turns a line back, and
 * PointFileReader applies the same format to a file, one Next call per point. The decimal
 * separator may be a point or a comma, and one file may mix them. Lines hold two decimals, which
 * is enough to bring grid coordinates back unchanged.
 */
#include <bit>
#include <fstream>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "storage/PointFile.h"
#include "storage/PointFileReader.h"

namespace havrelo {
namespace {

TEST(PointFileTest, LinesHaveTwoDecimalsAndTheCurrentSeparator) {
  const engine::Color32 c(180, 172, 161, 255);
  // The rows pin down rounding and signs. 0.005f lies just below 0.005 and gives 0.00, while
  // 0.995f lies just above 0.995 and gives 1.00. 0.125 is an exact tie and goes up to 0.13. A
  // value that rounds to zero loses its minus sign, but -0.006 keeps it as -0.01.
  const struct {
    engine::Vector3 p;
    char sep;
    const char* line;
  } table[] = {
      {{1.02f, -0.4f, 3.16f}, '.', "1.02 -0.40 3.16 180 172 161\n"},
      {{1.02f, -0.4f, 3.16f}, ',', "1,02 -0,40 3,16 180 172 161\n"},
      {{-0.0f, -0.004f, 0.005f}, '.', "0.00 0.00 0.00 180 172 161\n"},
      {{-0.006f, 0.995f, 1234.5f}, '.', "-0.01 1.00 1234.50 180 172 161\n"},
      {{100000.02f, -99999.98f, 0.125f}, '.', "100000.02 -99999.98 0.13 180 172 161\n"},
  };
  for (const auto& row : table) {
    std::string out;
    PointFile::AppendLine(out, row.p, c, row.sep);
    EXPECT_EQ(out, row.line);
  }
  std::string colours;
  // Alpha 3 does not appear in the line; three colour fields are written.
  PointFile::AppendLine(colours, {0, 0, 0}, engine::Color32(0, 7, 255, 3), '.');
  EXPECT_EQ(colours, "0.00 0.00 0.00 0 7 255\n");
}

TEST(PointFileTest, GridPositionsSurviveTheTextExactlyUnderBothSeparators) {
  for (char sep : {'.', ','}) {
    // Covers -4000 m to 4000 m. A step of 7 shares no factor with 50, so every remainder of a cell
    // number over 50 comes up: -4000.00 is followed by -3999.86.
    for (int k = -200000; k <= 200000; k += 7) {
      // A grid coordinate: cell number over the 50 cells per metre.
      const float v = static_cast<float>(k) / 50.0f;
      std::string line;
      PointFile::AppendLine(line, {v, -v, v}, engine::Color32(1, 2, 3, 255), sep);
      // AppendLine ends the line with a line break, and ParseLine is given the line without it.
      line.pop_back();
      PointFileLine parsed;
      std::string error;
      ASSERT_TRUE(PointFile::ParseLine(line, parsed, error)) << line << ": " << error;
      // Comparing bits catches an error of a single float step.
      ASSERT_EQ(std::bit_cast<uint32_t>(parsed.position.x),
                std::bit_cast<uint32_t>(v == 0 ? 0.0f : v))
          << line;
      ASSERT_EQ(parsed.position.y, -v) << line;
    }
  }
}

TEST(PointFileTest, ParserAcceptsBothSeparatorsAndRejectsMalformedLines) {
  // Fields are split by exactly one space, so a doubled space fails. Colours must lie in 0 to 255,
  // and nan and exponents are refused. A trailing carriage return and extra fields are tolerated,
  // and alpha comes back as 255.
  const struct {
    const char* line;
    bool ok;
    engine::Vector3 p;
    engine::Color32 c;
  } table[] = {
      {"1.02 -0.40 3.16 180 172 161", true, {1.02f, -0.4f, 3.16f}, {180, 172, 161, 255}},
      {"1,02 -0,40 3,16 180 172 161", true, {1.02f, -0.4f, 3.16f}, {180, 172, 161, 255}},
      {"1.02 -0.40 3.16 180 172 161\r", true, {1.02f, -0.4f, 3.16f}, {180, 172, 161, 255}},
      {"1 2 3 0 0 255 extra fields", true, {1, 2, 3}, {0, 0, 255, 255}},
      {"1.02 -0.40 3.16 180 172", false, {}, {}},
      {"1.02  -0.40 3.16 180 172 161", false, {}, {}},
      {"1.02 abc 3.16 180 172 161", false, {}, {}},
      {"1.02 -0.40 3.16 256 172 161", false, {}, {}},
      {"1.02 -0.40 3.16 -1 172 161", false, {}, {}},
      {"1.02 -0.40 nan 1 2 3", false, {}, {}},
      {"1e5 0 0 1 2 3", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const auto& row : table) {
    PointFileLine out;
    std::string error;
    EXPECT_EQ(PointFile::ParseLine(row.line, out, error), row.ok) << row.line;
    if (row.ok) {
      EXPECT_EQ(out.position, row.p) << row.line;
      EXPECT_EQ(out.color, row.c) << row.line;
    } else {
      EXPECT_FALSE(error.empty()) << row.line;
    }
  }
}

TEST(PointFileTest, ReaderStreamsLinesAndStopsAtTheFirstBadOne) {
  test::TempFolder dir;
  const auto good = dir.Path() / "good";
  // The temporary stream closes at the end of the statement, so the file is complete before Open.
  // The last line has no line break and must still be returned.
  std::ofstream(good, std::ios::binary)
      << "1.00 2.00 3.00 1 2 3\n-0,40 0,02 5,00 4 5 6\n7.00 8.00 9.00 7 8 9";
  PointFileReader reader;
  ASSERT_TRUE(reader.Open(good));
  PointFileLine p;
  std::vector<engine::Vector3> seen;
  while (reader.Next(p) == PointFileReader::Result::Point) seen.push_back(p.position);
  // The loop has already consumed one result that was not a point; asked again, the reader must
  // still say End.
  EXPECT_EQ(reader.Next(p), PointFileReader::Result::End);
  EXPECT_EQ(seen, (std::vector<engine::Vector3>{{1, 2, 3}, {-0.4f, 0.02f, 5}, {7, 8, 9}}));

  const auto bad = dir.Path() / "bad";
  std::ofstream(bad, std::ios::binary) << "1.00 2.00 3.00 1 2 3\n1.00 2.00\n4.00 5.00 6.00 1 2 3\n";
  ASSERT_TRUE(reader.Open(bad));
  EXPECT_EQ(reader.Next(p), PointFileReader::Result::Point);
  EXPECT_EQ(reader.Next(p), PointFileReader::Result::Error);
  EXPECT_EQ(reader.LineNumber(), 2);
  EXPECT_NE(reader.Error().find("line 2"), std::string::npos);
  // An error sticks: the good third line is not returned after the bad second one.
  EXPECT_EQ(reader.Next(p), PointFileReader::Result::Error);

  const auto longLine = dir.Path() / "long";
  // A single line of 3145728 characters with no break must give an error.
  std::ofstream(longLine, std::ios::binary) << std::string(3 << 20, '1');
  ASSERT_TRUE(reader.Open(longLine));
  EXPECT_EQ(reader.Next(p), PointFileReader::Result::Error);

  EXPECT_FALSE(reader.Open(dir.Path() / "missing"));
  EXPECT_FALSE(reader.Error().empty());
}

}  // namespace
}  // namespace havrelo
