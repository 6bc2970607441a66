// The text of word-processing, spreadsheet and slide files, read from archives the tests write.
#include "chat/office_text.h"

#include <gtest/gtest.h>

#include <string>

#include "chat/office_fixture.h"
#include "support/temp_dir.h"

namespace zolt::chat {
namespace {

using test::docx_parts;
using test::para;
using test::TempDir;
using test::write_zip;

// Checks the plain text drawn from Office files, with each test writing its own small zip archive
// of XML parts. The tests mostly go through this helper, which writes the parts, asks
// office_document_text to read them as "word", "excel" or "powerpoint", and returns the text with
// an optional count of sheets or slides. The kind comes from the caller, so the file can be called
// "doc.zip" throughout. Tests that expect a refusal call office_document_text directly, because
// this helper treats an error as a failure.
OfficeText extract(const TempDir& dir, const std::map<std::string, std::string>& parts, std::string_view kind,
                   const OfficeLimits& limits = {}) {
  const std::string path = dir / "doc.zip";
  write_zip(path, parts);
  auto text = office_document_text(path, kind, limits);
  EXPECT_TRUE(text.has_value()) << (text ? "" : app_error_message(text.error()));
  return text.value_or(OfficeText{});
}

TEST(OfficeTextTest, DocumentHeadingsListsAndPlainParagraphs) {
  TempDir dir;
  // Styles become Markdown heading marks, matched without regard to case. The level is held
  // between 1 and 6, so "heading9" gives six marks and "Heading0" gives one, while "Title" counts
  // as level 1. A numbered paragraph without a style becomes a "- " item.
  const std::string body =
      para("Title", "<w:pStyle w:val=\"Title\"/>") + para("Intro", "<w:pStyle w:val=\"Heading2\"/>") +
      para("one", "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>") + para("plain") +
      para("deep", "<w:pStyle w:val=\"heading9\"/>") + para("zero", "<w:pStyle w:val=\"Heading0\"/>") +
      // A style replaces a list prefix, whatever comes first.
      para("styled item", "<w:numPr/><w:pStyle w:val=\"Heading1\"/>");
  const auto text = extract(dir, docx_parts(body), "word");
  EXPECT_EQ(text.text, "# Title\n## Intro\n- one\nplain\n###### deep\n# zero\n# styled item");
  EXPECT_FALSE(text.parts.has_value());
}

TEST(OfficeTextTest, DocumentKeepsOneBlankLineOfARunAndTabsAndBreaks) {
  TempDir dir;
  // The three paragraphs after "a" are all blank, whether self-closed, empty or holding spaces,
  // and together they leave a single blank line. A tab element becomes a tab and a break becomes a
  // newline.
  const std::string body = para("a") + "<w:p/><w:p></w:p><w:p><w:r><w:t>  </w:t></w:r></w:p>" +
                           "<w:p><w:r><w:t>b</w:t><w:tab/><w:t>c</w:t><w:br/><w:t>d</w:t></w:r></w:p>";
  EXPECT_EQ(extract(dir, docx_parts(body), "word").text, "a\n\nb\tc\nd");
}

TEST(OfficeTextTest, DocumentTablesBecomeRowsWithEscapedBars) {
  TempDir dir;
  const auto cell = [](const std::string& inside) { return "<w:tc>" + inside + "</w:tc>"; };
  // A bar inside a cell is escaped, since it would otherwise start a new column. Two paragraphs in
  // one cell are joined by a space to keep the row on one line, and a blank line follows the
  // table.
  const std::string table = "<w:tbl><w:tr>" + cell(para("x|y")) + cell(para("z")) + "</w:tr><w:tr>" +
                            cell(para("p") + para("q")) + cell(para("2")) + "</w:tr></w:tbl>";
  EXPECT_EQ(extract(dir, docx_parts(para("before") + table + para("after")), "word").text,
            "before\n| x\\|y | z |\n| p q | 2 |\n\nafter");
}

TEST(OfficeTextTest, EntitiesAndCdataInDocumentText) {
  TempDir dir;
  // Named and numeric references are decoded, but what has no meaning stays as written: an unknown
  // name, a lone "&" and the surrogate D800, which is no character. A plus sign before the digits
  // is accepted, so 67 gives "C". Inside CDATA nothing is decoded.
  const std::string body = para("&amp;&lt;&gt;&#65;&#x42;&nope; a & b &#xD800; &#+67;") +
                           "<w:p><w:r><w:t><![CDATA[raw &amp; <kept>]]></w:t></w:r></w:p>";
  EXPECT_EQ(extract(dir, docx_parts(body), "word").text, "&<>AB&nope; a & b &#xD800; C\nraw &amp; <kept>");
}

// The four sheets cover the ways a sheet leads to its part: a plain link, one without a name, one
// whose part is not in the archive and one whose id has no relationship.
const char* kWorkbook =
    "<workbook xmlns:r=\"r\"><sheets>"
    "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
    "<sheet sheetId=\"2\" r:id=\"rId2\"/>"
    "<sheet name=\"Gone\" sheetId=\"3\" r:id=\"rId3\"/>"
    "<sheet name=\"Unlinked\" sheetId=\"4\" r:id=\"rId9\"/>"
    "</sheets></workbook>";
// A target is taken relative to the "xl" folder unless it starts with a slash, which means the
// root of the archive.
const char* kRels =
    "<Relationships>"
    "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Target=\"worksheets/missing.xml\"/>"
    "</Relationships>";
// Cells refer to these strings by index from 0. The third is put together from its runs, "ru" and
// "n", and its phonetic reading is left out.
const char* kStrings =
    "<sst><si><t>name</t></si><si><t>a,b</t></si>"
    "<si><r><t>ru</t></r><r><t>n</t></r><rPh><t>PHONETIC</t></rPh></si></sst>";

TEST(OfficeTextTest, SpreadsheetSheetsAsCsvSections) {
  TempDir dir;
  // Cell references set the column, so a gap becomes empty fields: C2 gives "1,,TRUE", and Q4, the
  // 17th column, comes after 16 commas. Rows 3 and 7 have no values and produce no line. String
  // index 7 is past the three shared strings and gives an empty field. For a formula the stored
  // value is used, spaces included.
  const std::string sheet1 =
      "<worksheet><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"C2\" t=\"b\"><v>1</v></c></row>"
      "<row r=\"3\"/>"
      "<row r=\"4\"><c r=\"Q4\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>7</v></c><c r=\"B5\" t=\"inlineStr\"><is><t>in</t><t>line</t></is></c>"
      "<c r=\"C5\"><f>SUM(A1)</f><v> 3 </v></c></row>"
      "<row r=\"6\"><c r=\"A6\" t=\"b\"><v>0</v></c><c r=\"D6\" t=\"str\"><v>say \"hi\"</v></c></row>"
      "<row r=\"7\"><c r=\"A7\"/></row>"
      "</sheetData></worksheet>";
  // Without references, cells take the next free column in order, giving "x,y".
  const std::string sheet2 = "<worksheet><sheetData><row><c><v>x</v></c><c><v>y</v></c></row></sheetData></worksheet>";
  const auto text = extract(dir,
                            {{"xl/workbook.xml", kWorkbook},
                             {"xl/_rels/workbook.xml.rels", kRels},
                             {"xl/sharedStrings.xml", kStrings},
                             {"xl/worksheets/sheet1.xml", sheet1},
                             {"xl/worksheets/sheet2.xml", sheet2}},
                            "excel");
  // The count is 3 although just two sheets had a part to read and got a section. The nameless one
  // is headed by its place, "Sheet 2".
  EXPECT_EQ(text.parts, "3 sheets");
  EXPECT_EQ(text.text,
            "## Sheet: Data\n\n"
            "name,\"a,b\"\n"
            "1,,TRUE\n"
            ",,,,,,,,,,,,,,,,run\n"
            ",inline, 3 \n"
            "FALSE,,,\"say \"\"hi\"\"\"\n"
            "## Sheet: Sheet 2\n\nx,y");
}

TEST(OfficeTextTest, CellsPastTheLastColumnLandOnIt) {
  std::vector<std::string> row;
  // Columns count from 0, so 1024 is the last one, called AMK. Anything further right is put there
  // and overwrites what it held, which bounds how far one far-off reference can grow a row.
  place_cell(row, 1024, "amk");
  place_cell(row, 1025, "beyond");
  place_cell(row, 500000, "far");
  ASSERT_EQ(row.size(), 1025u);
  EXPECT_EQ(row[1024], "far");
  // Rows without any value vanish, trailing empty fields are trimmed, and a field with a newline
  // is quoted.
  EXPECT_EQ(csv_rows({{"", ""}, {"a", "", ""}, {"x\ny", "q"}}), (std::vector<std::string>{"a", "\"x\ny\",q"}));
}

TEST(OfficeTextTest, SlidesInNumberOrderHeadedByPlace) {
  TempDir dir;
  const auto slide = [](const std::string& paragraphs) {
    return "<p:sld><p:txBody>" + paragraphs + "</p:txBody></p:sld>";
  };
  // Slides sort by the number in their name, not as text, so 2 comes before 10. The heading gives
  // the place in that order, which makes slide10 "Slide 3". A name without a number and the
  // relationship file are not slides, and an empty slide keeps its heading. Blank paragraphs are
  // dropped and line ends trimmed.
  const auto text = extract(
      dir,
      {{"ppt/slides/slide10.xml", slide("<a:p><a:r><a:t>ten</a:t></a:r></a:p>")},
       {"ppt/slides/slide2.xml", slide("<a:p><a:r><a:t>two</a:t></a:r><a:br/><a:r><a:t>lines </a:t></a:r></a:p>"
                                       "<a:p><a:r><a:t>  </a:t></a:r></a:p><a:p><a:r><a:t>next</a:t></a:r></a:p>")},
       {"ppt/slides/slide1.xml", slide("")},
       {"ppt/slides/slide.xml", slide("<a:p><a:r><a:t>no number</a:t></a:r></a:p>")},
       {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"}},
      "powerpoint");
  EXPECT_EQ(text.parts, "3 slides");
  EXPECT_EQ(text.text, "## Slide 1\n\n\n\n## Slide 2\n\ntwo\nlines\nnext\n\n## Slide 3\n\nten");
}

TEST(OfficeTextTest, MissingPartsGiveEmptyTextAndCounts) {
  TempDir dir;
  // An archive without the expected part is not an error: the text is just empty, while slides
  // still report their count.
  EXPECT_EQ(extract(dir, {{"other.xml", "<x/>"}}, "word").text, "");
  const auto slides = extract(dir, {{"other.xml", "<x/>"}}, "powerpoint");
  EXPECT_EQ(slides.text, "");
  EXPECT_EQ(slides.parts, "0 slides");
  EXPECT_EQ(extract(dir, {{"ppt/slides/slide1.xml", "<a:p><a:t>x</a:t></a:p>"}}, "powerpoint").parts, "1 slide");
}

TEST(OfficeTextTest, TextCutAtTheCharacterLimitWithANote) {
  TempDir dir;
  OfficeLimits limits;
  limits.max_chars = 10;
  // The limit counts characters, not bytes: the accented letter and nine digits are 10 characters
  // in 11 bytes, so nothing is cut. The literal is split because a hex escape would otherwise
  // swallow the digits after it.
  EXPECT_EQ(extract(dir,
                    docx_parts(para("\xC3\xA9"
                                    "123456789")),
                    "word", limits)
                .text,
            "\xC3\xA9"
            "123456789");
  // One digit more makes 11 characters, so the last is dropped and the note follows, on top of the
  // limit.
  EXPECT_EQ(extract(dir,
                    docx_parts(para("\xC3\xA9"
                                    "1234567890")),
                    "word", limits)
                .text,
            "\xC3\xA9"
            "123456789\n\n[\u2026 the rest is left out: the file holds more text than ZOLTMIRVA reads]");
}

TEST(OfficeTextTest, UnreadableFilesAreRefused) {
  TempDir dir;
  // A file that opens but is no zip archive is invalid input, whereas a path with no file behind
  // it, further down, is an I/O error.
  const std::string plain = dir.write("plain.docx", "just text, no archive");
  auto result = office_document_text(plain, "word");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
  EXPECT_TRUE(app_error_message(result.error()).find("not a readable Office file: ") != std::string::npos);

  auto missing = office_document_text(dir / "missing.docx", "word");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  // A part that is not UTF-8 fails the whole extraction.
  write_zip(dir / "bad.docx", {{"word/document.xml", "<w:p><w:t>\xFF\xFE</w:t></w:p>"}});
  auto bad = office_document_text(dir / "bad.docx", "word");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(app_error_message(bad.error()).find("stream did not contain valid UTF-8") != std::string::npos);
}

TEST(OfficeTextTest, OversizedArchivesAreBounded) {
  TempDir dir;
  // A part far larger than the cap (it compresses to almost nothing) is read only up to the cap.
  OfficeLimits limits;
  // The cap covers the markup as well as the letters, so fewer than 1,000 letters remain. Cutting
  // a single part is no error: what was read up to there is still used.
  limits.part_bytes = 1000;
  const std::string big = "<w:p><w:r><w:t>" + std::string(200'000, 'a') + "</w:t></w:r></w:p>";
  const auto cut = extract(dir, docx_parts(big), "word", limits);
  EXPECT_LT(cut.text.size(), 1000u);

  // All parts together are bounded too: the extraction is refused rather than filling memory.
  limits.part_bytes = 1 << 20;
  // Each slide's 40,000 bytes fit within the part cap, but the two add up to 80,000 and pass the
  // total of 50,000.
  limits.total_bytes = 50'000;
  write_zip(dir / "many.pptx",
            {{"ppt/slides/slide1.xml", std::string(40'000, ' ')}, {"ppt/slides/slide2.xml", std::string(40'000, ' ')}});
  auto bomb = office_document_text(dir / "many.pptx", "powerpoint", limits);
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().kind(), ErrorKind::InvalidInput);

  // So is the number of entries.
  limits = OfficeLimits{};
  limits.max_entries = 3;
  // Four entries against a limit of three: the archive is refused for their number alone, as all
  // of them are empty.
  write_zip(dir / "entries.pptx", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
  EXPECT_FALSE(office_document_text(dir / "entries.pptx", "powerpoint", limits).has_value());
}

}  // namespace
}  // namespace zolt::chat
