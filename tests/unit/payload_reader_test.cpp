// The strict JSON reader: typed fields, the reader's texts, the array form, keys given twice,
// syntax errors, and the writer's field order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "models/json_writer.h"
#include "models/payload.h"

namespace payload_test {

// A missing or null note reads as nothing, but lot_id and quantity have to be there. The reader's
// texts use the type's own name, as in "expected struct Item".
struct Item {
  int64_t lot_id = 0;
  double quantity = 0;
  std::optional<std::string> note;
};
// The order of this list is part of the format. It sets the positions of the array form, the order
// the writer uses, and which field is named when several are missing.
MIRELVA_PAYLOAD(Item, lot_id, quantity, note);

struct Sale {
  int64_t customer_id = 0;
  std::string sale_date;
  std::vector<Item> items;
  std::optional<int64_t> channel_id;
  bool paid = false;
};
// The quoted name replaces the type's own in the reader's texts, so a wrong whole value says
// "expected struct NewSaleDto" and not "expected struct Sale".
MIRELVA_PAYLOAD_AS(Sale, "NewSaleDto", customer_id, sale_date, items, channel_id, paid);

// The two optional texts have the same C++ type yet different caps, 10,000 characters for notes
// and 4,096 for file_path, so the cap cannot be read off the member's type.
struct Record {
  std::string legal_name;
  std::optional<std::string> notes;
  std::optional<std::string> file_path;
};
MIRELVA_PAYLOAD(Record, legal_name, notes, file_path);

// With every field optional, an empty object reads as a valid Small. An empty array does not,
// because the array form wants all three positions filled, with null for nothing.
struct Small {
  std::optional<uint16_t> port;
  std::optional<std::string> class_;  // read and written as "class"
  std::optional<int32_t> level;
};
MIRELVA_PAYLOAD(Small, port, class_, level);

// A record built from two others whose fields it lists one by one, in an order of its own.
struct Lot {
  int64_t lot_id = 0;
  std::string lot_number;
};
MIRELVA_PAYLOAD(Lot, lot_id, lot_number);

struct Dates {
  std::optional<std::string> production_date;
  std::optional<std::string> expiration_date;
};
MIRELVA_PAYLOAD(Dates, production_date, expiration_date);

struct TracedRow : Lot, Dates {
  std::string food_name;
};
// The list mixes the bases on purpose: lot_id from Lot, production_date from Dates, the row's own
// food_name, then back to Lot and Dates. Grouping the fields by base would change both the written
// text and the array positions.
MIRELVA_PAYLOAD(TracedRow, lot_id, production_date, food_name, lot_number, expiration_date);

}  // namespace payload_test

namespace mirelva::models {
namespace {

using payload_test::Item;
using payload_test::Record;
using payload_test::Sale;
using payload_test::Small;
using payload_test::TracedRow;

// "" when the text reads; otherwise the error as to_string() gives it.
template <class T>
std::string read(std::string_view text) {
  // Tables compare this result with their error column, so one comparison catches both a wrong
  // refusal text and a reading that should have failed or succeeded.
  auto r = decode_text<T>(text);
  return r ? "" : r.error().to_string();
}

TEST(PayloadReader, RefusalsCarryTheReaderTextAndWhereItHappened) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Integer errors depend on how the parser stored the number. 9223372036854775808 is one above
  // the int64_t maximum but still fits an unsigned 64-bit integer, so it is an integer of invalid
  // value. -9223372036854775809 fits neither integer kind, becomes a double, and is refused as a
  // floating point. 1e3 is whole in value but written as a float, so it is refused too.
  const Case cases[] = {
      // accepted: unknown keys ignored, optional fields missing or null, integers as numbers
      {R"({"customer_id":1,"sale_date":"d","items":[],"paid":false,"extra":{"x":[1]}})", ""},
      {R"({"customer_id":1,"sale_date":"d","items":[{"lot_id":2,"quantity":3,"note":null}],"channel_id":null,"paid":true})",
       ""},
      // missing fields: the first absent one in declaration order
      {R"({})", "missing field `customer_id`"},
      {R"({"customer_id":1,"items":[]})", "missing field `sale_date`"},
      {R"({"customer_id":1,"sale_date":"d","items":[{"quantity":1}],"paid":true})", "items[0]: missing field `lot_id`"},
      // integers refuse fractions, booleans, text and values out of range
      {R"({"customer_id":1.0,"sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid type: floating point `1.0`, expected i64"},
      {R"({"customer_id":true,"sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid type: boolean `true`, expected i64"},
      {R"({"customer_id":"1","sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid type: string \"1\", expected i64"},
      {R"({"customer_id":9223372036854775808,"sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"customer_id":-9223372036854775808,"sale_date":"d","items":[],"paid":true})", ""},
      {R"({"customer_id":-9223372036854775809,"sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"customer_id":1e3,"sale_date":"d","items":[],"paid":true})",
       "customer_id: invalid type: floating point `1000.0`, expected i64"},
      // other field types
      {R"({"customer_id":1,"sale_date":null,"items":[],"paid":true})",
       "sale_date: invalid type: null, expected a string"},
      {R"({"customer_id":1,"sale_date":"d","items":{},"paid":true})", "items: invalid type: map, expected a sequence"},
      {R"({"customer_id":1,"sale_date":"d","items":[],"paid":1})",
       "paid: invalid type: integer `1`, expected a boolean"},
      {R"({"customer_id":1,"sale_date":"d","items":[{"lot_id":1,"quantity":"2"}],"paid":true})",
       "items[0].quantity: invalid type: string \"2\", expected f64"},
      {R"({"customer_id":1,"sale_date":"d","items":[{"lot_id":1,"quantity":2,"note":5}],"paid":true})",
       "items[0].note: invalid type: integer `5`, expected a string"},
      {R"({"customer_id":1,"sale_date":"d","items":[7],"paid":true})",
       "items[0]: invalid type: integer `7`, expected struct Item"},
      // the whole value of another kind
      {R"("text\n")", "invalid type: string \"text\\n\", expected struct NewSaleDto"},
      {R"(null)", "invalid type: null, expected struct NewSaleDto"},
      {R"(12.5)", "invalid type: floating point `12.5`, expected struct NewSaleDto"},
      // the array form, in declaration order, every field present
      {R"([1,"d",[[4,1.5,null]],null,true])", ""},
      {R"([1,"d",[]])", "invalid length 3, expected struct NewSaleDto with 5 elements"},
      {R"([1,"d",[[4,1.5]],null,true])", "[2][0]: invalid length 2, expected struct Item with 3 elements"},
      {R"([1,"d",[],null,true,"more"])", "invalid length 6, expected fewer elements in array"},
      {R"([1,2,[],null,true])", "[1]: invalid type: integer `2`, expected a string"},
      // keys given twice, at any depth
      {R"({"customer_id":1,"customer_id":2,"sale_date":"d","items":[],"paid":true})", "duplicate field `customer_id`"},
      {R"({"customer_id":1,"sale_date":"d","items":[{"lot_id":1,"quantity":1},{"lot_id":1,"lot_id":2}],"paid":true})",
       "items[1]: duplicate field `lot_id`"},
  };
  // The prefix of each text is the path to the value: names joined by dots and positions in
  // brackets, as in items[0].quantity. A sale in array form has no names to give, so its first
  // item is [2][0]. The item with lot_id twice also lacks quantity, and the duplicate is what gets
  // reported.
  for (const auto& c : cases) EXPECT_EQ(read<Sale>(c.json), c.error) << c.json;
}

// Text fields are capped by kind, counted in characters: a short text 500, free text 10,000,
// a path 4,096; in the object and the array form, at any depth.
TEST(PayloadReader, TextFieldsAreCappedByKind) {
  // nlohmann::json writes object keys sorted, here file_path, legal_name, notes, which is not the
  // order of Record's list. These cases therefore also rely on fields being found by key.
  auto rec = [](const std::string& name, const std::string& notes, const std::string& path) {
    return nlohmann::json{{"legal_name", name}, {"notes", notes}, {"file_path", path}}.dump();
  };
  const std::string e = "\xc3\xa8";  // one character, two bytes
  std::string accents;
  // The result is exactly at the cap in characters and at twice the cap in bytes, so a reader that
  // counted bytes would refuse it. One more "x" makes 501 characters.
  for (int i = 0; i < 500; ++i) accents += e;
  // The members own their text because the inputs are built at run time; a const char* into a
  // temporary string would dangle once the table is made.
  struct Case {
    std::string json, error;
  };
  // Each cap is tried at its limit and one above: 500 and 501, 10,000 and 10,001, 4,096 and 4,097.
  // The text of 2 << 20 characters (2,097,152) must give the same message as one that is barely
  // too long.
  const std::vector<Case> cases = {
      {rec(std::string(500, 'a'), std::string(10000, 'n'), std::string(4096, 'p')), ""},
      {rec(accents, "", ""), ""},  // 500 characters in 1,000 bytes
      {rec(accents + "x", "", ""), "legal_name: testo troppo lungo: al massimo 500 caratteri"},
      {rec(std::string(2 << 20, 'a'), "", ""), "legal_name: testo troppo lungo: al massimo 500 caratteri"},
      {rec("a", std::string(10001, 'n'), ""), "notes: testo troppo lungo: al massimo 10000 caratteri"},
      {rec("a", "", std::string(4097, 'p')), "file_path: testo troppo lungo: al massimo 4096 caratteri"},
      {nlohmann::json::array({std::string(501, 'a'), nullptr, nullptr}).dump(),
       "[0]: testo troppo lungo: al massimo 500 caratteri"},
  };
  // Only the first 60 bytes are shown on failure, since one input is over two megabytes long.
  for (const auto& c : cases) EXPECT_EQ(read<Record>(c.json), c.error) << c.json.substr(0, 60);
  // The inner braces make items an array holding one object, so the error path has to pass through
  // the position: items[0].note.
  EXPECT_EQ(read<Sale>(nlohmann::json{{"customer_id", 1},
                                      {"sale_date", "d"},
                                      {"paid", true},
                                      {"items", {{{"lot_id", 1}, {"quantity", 1}, {"note", std::string(10001, 'x')}}}}}
                           .dump()),
            "items[0].note: testo troppo lungo: al massimo 10000 caratteri");
}

// A value outside the field's own width is refused, never wrapped: -1 does not turn into port
// 65535, and 65536 does not turn into 0. The texts name the width, u16 or i32, and give the number
// as it was sent.
TEST(PayloadReader, SmallIntegersKeepTheirRange) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"port":65535})", ""},
      {R"({"port":65536})", "port: invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", "port: invalid value: integer `-1`, expected u16"},
      {R"({"level":-2147483648})", ""},
      {R"({"level":2147483648})", "level: invalid value: integer `2147483648`, expected i32"},
      {R"({"class":7})", "class: invalid type: integer `7`, expected a string"},
      {R"({})", ""},
      {R"([])", "invalid length 0, expected struct Small with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Small>(c.json), c.error) << c.json;

  // The key is "class" while the member is class_, because class is a reserved word in C++. A null
  // port must leave the optional empty and not store 0.
  auto s = decode_text<Small>(R"({"class":"x","port":null})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->class_, "x");
  EXPECT_FALSE(s->port);
}

TEST(PayloadReader, ValuesReadBackAsGiven) {
  auto s = decode_text<Sale>(
      R"({"paid":true,"items":[{"quantity":2,"lot_id":-5,"note":"è \u00e8 \ud83d\ude00"}],"sale_date":"2024-01-02","customer_id":7})");
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->customer_id, 7);
  EXPECT_EQ(s->sale_date, "2024-01-02");
  // This has to stop the test on failure, because the next lines index the first item.
  ASSERT_EQ(s->items.size(), 1u);
  EXPECT_EQ(s->items[0].lot_id, -5);
  EXPECT_EQ(s->items[0].quantity, 2.0);
  EXPECT_EQ(s->items[0].note, "è è \xF0\x9F\x98\x80");
  EXPECT_FALSE(s->channel_id);
  EXPECT_TRUE(s->paid);
}

TEST(PayloadWriter, FieldsInDeclarationOrderWithNullForNothing) {
  // The braces fill the members in the order the struct declares them, so moving a member of Sale
  // or Item changes what this line means.
  Sale s{3, "2024-05-06", {Item{1, 2.5, std::nullopt}}, std::nullopt, true};
  EXPECT_EQ(encode(s).dump(),
            R"({"customer_id":3,"sale_date":"2024-05-06","items":[{"lot_id":1,"quantity":2.5,"note":null}],)"
            R"("channel_id":null,"paid":true})");
  Small k{8080, "c", 1};
  EXPECT_EQ(encode(k).dump(), R"({"port":8080,"class":"c","level":1})");
  // What the writer gives, the reader takes back.
  auto back = decode<Sale>(encode(s));
  ASSERT_TRUE(back);
  // The structs define no operator==, so the two sales are compared through their encoded form.
  EXPECT_EQ(encode(*back), encode(s));
}

TEST(PayloadWriter, FieldsOfBaseTypesGoWhereTheListPutsThem) {
  TracedRow r;
  r.lot_id = 4;
  r.lot_number = "L-4";
  r.production_date = "2024-01-01";
  r.food_name = "Ragù";
  // Comparing text and not parsed values is what makes the field order count.
  EXPECT_EQ(encode(r).dump(), R"({"lot_id":4,"production_date":"2024-01-01","food_name":"Ragù","lot_number":"L-4",)"
                              R"("expiration_date":null})");
  std::string text;
  // There are two ways to text, writing directly and encoding to a value that is then dumped. They
  // must agree byte for byte.
  write_json(text, r);
  EXPECT_EQ(text, encode(r).dump());
  // Read back by key and in the array form, each value lands in its own base's member.
  for (const auto* in : {R"({"food_name":"Ragù","lot_number":"L-4","lot_id":4,"production_date":"2024-01-01"})",
                         R"([4,"2024-01-01","Ragù","L-4",null])"}) {
    // The object gives its keys out of order and leaves out expiration_date. The array has to hold
    // null in that place, since every position must be present.
    auto back = decode_text<TracedRow>(in);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(static_cast<const payload_test::Lot&>(*back).lot_number, "L-4");
    EXPECT_EQ(static_cast<const payload_test::Dates&>(*back).production_date, "2024-01-01");
    EXPECT_EQ(back->food_name, "Ragù");
    EXPECT_EQ(encode(*back), encode(r)) << in;
  }
  // production_date is missing as well and comes earlier in the list, but it is optional. The
  // first required field that is absent is lot_number.
  EXPECT_EQ(read<TracedRow>(R"({"lot_id":4,"food_name":"x"})"), "missing field `lot_number`");
}

TEST(JsonParser, SyntaxErrorsSayWhatAndWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\":1}x", "trailing characters at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"{\n  \"a\": [1,\n  2,,]}", "expected value at line 3 column 5"},
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().is_syntax()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonParser, NumbersKeepTheirKind) {
  // 18446744073709551615 is the largest unsigned 64-bit value and stays an integer; one more turns
  // into a double. A number too small for a double, 1e-400, becomes 0, whereas the too large 1e400
  // is a syntax error.
  auto j =
      parse_strict(R"([0, -0, 18446744073709551615, 18446744073709551616, -9223372036854775808, 1.5, 1e-400, 2E+2])");
  ASSERT_TRUE(j);
  EXPECT_TRUE((*j)[0].is_number_unsigned());
  // In nlohmann::json this holds for signed and unsigned integers alike, so the check says only
  // that -0 did not become a float.
  EXPECT_TRUE((*j)[1].is_number_integer());
  EXPECT_EQ((*j)[2].get<uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE((*j)[3].is_number_float());
  EXPECT_EQ((*j)[4].get<int64_t>(), INT64_MIN);
  EXPECT_EQ((*j)[5].get<double>(), 1.5);
  EXPECT_EQ((*j)[6].get<double>(), 0.0);
  EXPECT_EQ((*j)[7].get<double>(), 200.0);
}

TEST(JsonParser, NestingIsBounded) {
  // The limit itself is still accepted: kMaxDepth nested arrays read, and one more fails.
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_strict(ok));
  std::string deep(kMaxDepth + 1, '[');
  deep += std::string(kMaxDepth + 1, ']');
  auto r = parse_strict(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  // Far deeper input fails the same way without exhausting the stack.
  EXPECT_FALSE(parse_strict(std::string(1'000'000, '[')));
}

TEST(JsonParser, KeysGivenTwiceAreListedWithTheirPlace) {
  // parse_json accepts repeated keys and lists them beside the value; parse_strict, further down,
  // turns the same finding into an error.
  auto r = parse_json(R"({"a":1,"b":{"c":[{"d":1,"d":2}]},"a":3})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->duplicates.size(), 2u);
  // The list follows the order in which the repeats are met. The second "d" lies inside "b", which
  // is read before the second "a", so it comes first. The path leads to the object holding the key
  // and leaves out the key itself, so it is empty at the top level.
  EXPECT_EQ(r->duplicates[0].key, "d");
  EXPECT_EQ(r->duplicates[0].path, (std::vector<std::string>{"b", "c", "[0]"}));
  EXPECT_EQ(r->duplicates[1].key, "a");
  EXPECT_TRUE(r->duplicates[1].path.empty());
  // The value keeps one entry per key, the last one given, in the place of the first.
  EXPECT_EQ(r->value.dump(), R"({"a":3,"b":{"c":[{"d":2}]}})");

  // Equal values do not excuse the repetition. The error is not a syntax error, which lets a
  // caller tell malformed text from well-formed text with refused content.
  auto strict = parse_strict(R"({"x":{"y":1,"y":1}})");
  ASSERT_FALSE(strict);
  EXPECT_FALSE(strict.error().is_syntax());
  EXPECT_EQ(strict.error().to_string(), "x: duplicate field `y`");
}

TEST(ReaderTexts, FloatsAndStringsAreNamedAsTheReaderNamesThem) {
  struct Case {
    double v;
    const char* text;
  };
  // Whole values keep a ".0" so they read as floats. Plain digits last up to 1e15 and the exponent
  // form is used from 1e16; on the small side 0.00012 is still plain and 1e-7 is not.
  const Case cases[] = {
      {1.0, "1.0"}, {-0.5, "-0.5"}, {1e20, "1e20"},       {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {0.1, "0.1"}, {1e-7, "1e-7"}, {0.00012, "0.00012"}, {123.456, "123.456"}, {1.5e300, "1.5e300"},
      {0.0, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(format_float(c.v), c.text) << c.v;

  EXPECT_EQ(unexpected_text(Json("a\"b\\c\n\x01")), "string \"a\\\"b\\\\c\\n\\u{1}\"");
  EXPECT_EQ(unexpected_text(Json::array()), "sequence");
  EXPECT_EQ(unexpected_text(Json::object()), "map");
  EXPECT_EQ(unexpected_text(Json(false)), "boolean `false`");
  EXPECT_EQ(unexpected_text(Json(-3)), "integer `-3`");
}

}  // namespace
}  // namespace mirelva::models
