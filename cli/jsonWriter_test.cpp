#include "cli/jsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorba::cli {
namespace {

// Keeps each piece it is given, as a report file would get them.
class pieceRecorder final : public platform::reportStream {
public:
    std::vector<std::string> pieces;
    void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
    model::result<void> finish() override { return {}; }
};

// The same document through the writer and through the library: every
// kind of value, empty and nested containers and the escapes.
TEST(JsonWriter, LaysOutADocumentAsTheLibraryDoes) {
    const std::string awkward = "q\"\\/\b\f\n\r\t\x01\x1f\x7f \xc3\xa9";
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    expected["n"] = -3;
    expected["u"] = 3221225477u;
    expected["d"] = 0.004;
    expected["whole"] = 2.0;
    expected["t"] = true;
    expected["z"] = nullptr;
    expected["s"] = awkward;
    expected["emptyList"] = nlohmann::ordered_json::array();
    expected["emptyObject"] = nlohmann::ordered_json::object();
    expected["list"] = {"a", nlohmann::ordered_json::array({1}), nlohmann::ordered_json::object({{"k", "v"}})};

    jsonWriter out;
    out.beginObject();
    out.key("n");
    out.number(std::int64_t{-3});
    out.key("u");
    out.number(std::uint64_t{3221225477u});
    out.key("d");
    out.number(0.004);
    out.key("whole");
    out.number(2.0);
    out.key("t");
    out.boolean(true);
    out.key("z");
    out.null();
    out.key("s");
    out.text(awkward);
    out.key("emptyList");
    out.beginArray();
    out.endArray();
    out.key("emptyObject");
    out.beginObject();
    out.endObject();
    out.key("list");
    out.beginArray();
    out.text("a");
    out.beginArray();
    out.number(std::int64_t{1});
    out.endArray();
    out.beginObject();
    out.key("k");
    out.text("v");
    out.endObject();
    out.endArray();
    out.endObject();
    out.finish();
    EXPECT_EQ(out.textSoFar(), expected.dump(2) + "\n");
}

// A text far longer than a piece reaches the stream in pieces while it is
// written, readable where it is not UTF-8 and exact in base64.
TEST(JsonWriter, ALongTextGoesOutInPiecesAndReadsBackWhole) {
    std::string text(1 << 20, 'x');
    text[1000] = '\xff';
    text[500000] = '\n';
    pieceRecorder stream;
    jsonWriter out(&stream);
    out.beginArray();
    out.readableText(text);
    ASSERT_GT(stream.pieces.size(), 4u) << "the text was held whole";
    out.base64Text(text);
    out.endArray();
    out.finish();
    EXPECT_EQ(out.textSoFar(), "");
    std::string whole;
    for (const std::string& piece : stream.pieces) {
        EXPECT_LE(piece.size(), 2u * 64 * 1024 + 16);
        whole += piece;
    }
    const nlohmann::json back = nlohmann::json::parse(whole);
    std::string readable = text;
    readable.replace(1000, 1, "\xEF\xBF\xBD");
    EXPECT_EQ(back[0], readable);
    std::string encoded;
    appendBase64(encoded, text);
    EXPECT_EQ(back[1], encoded);
}

} // namespace
} // namespace quorba::cli
