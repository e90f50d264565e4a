#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/address_space.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "utils/json_outcome.hpp"
#include "lib_utils/tarvik/utils/json_text_feed.hpp"

namespace {

using tarvik::utils::JsonDuplicateKey;
using tarvik::utils::JsonTooDeep;
using tarvik::utils::parse_json;

std::string nested_arrays(size_t depth, const std::string& core = "1") {
  return std::string(depth, '[') + core + std::string(depth, ']');
}

std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "1" + std::string(depth, '}');
}

// Each text both as a string and as a stream, so both ways in share the bound.
template <typename Check>
void both_ways(const std::string& text, int max_depth, Check check) {
  check(text, [&] { return parse_json(text, max_depth); });
  check(text, [&] {
    std::istringstream in(text);
    return parse_json(in, max_depth);
  });
}

TEST(ParseJson, NestingUpToTheBoundIsRead) {
  struct Case {
    std::string text;
    int max_depth;
  } cases[] = {
      {"5", 0},
      {"\"text\"", 0},
      {"[]", 1},
      {nested_arrays(2), 2},
      {nested_objects(2), 2},
      {R"({"a":[{"b":[1]}],"c":{"d":2}})", 4},
      {nested_arrays(64), tarvik::utils::kMaxJsonDepth},
      {nested_objects(64), tarvik::utils::kMaxJsonDepth},
      // brackets inside a string are no nesting
      {"[\"" + std::string(100000, '[') + "\"]", 1},
      // every kind of value lands where the library's own parse puts it
      {R"({"b":[true,false,null,-7,18446744073709551615,1.5e3,"\u00e9\n",{},[]],"a":{"x":1,"y":2}})", 3},
      // one key in several objects is no duplicate
      {R"({"a":{"x":1},"b":{"x":1},"c":[{"x":1},{"x":1}]})", 3},
  };
  for (const auto& c : cases) {
    both_ways(c.text, c.max_depth, [&](const std::string& text, auto parse) {
      nlohmann::json value;
      EXPECT_NO_THROW(value = parse()) << text.substr(0, 80);
      EXPECT_EQ(value, nlohmann::json::parse(text)) << text.substr(0, 80);
    });
  }
}

TEST(ParseJson, DeeperNestingIsRefused) {
  struct Case {
    std::string text;
    int max_depth;
  } cases[] = {
      {"[]", 0},
      {nested_arrays(3), 2},
      {nested_objects(3), 2},
      {R"({"a":[{"b":[1]}]})", 3},
      {nested_arrays(65), tarvik::utils::kMaxJsonDepth},
      {nested_objects(65), tarvik::utils::kMaxJsonDepth},
      // far past any stack, closed or left open
      {nested_arrays(200000), tarvik::utils::kMaxJsonDepth},
      {std::string(200000, '['), tarvik::utils::kMaxJsonDepth},
      {"[1,2," + nested_objects(100000) + "]", tarvik::utils::kMaxJsonDepth},
  };
  for (const auto& c : cases) {
    both_ways(c.text, c.max_depth, [&](const std::string& text, auto parse) {
      try {
        parse();
        ADD_FAILURE() << "accepted: " << text.substr(0, 80);
      } catch (const JsonTooDeep& e) {
        EXPECT_EQ(std::string(e.what()),
                  "JSON nested deeper than " + std::to_string(c.max_depth) + " levels");
      }
    });
  }
}

TEST(ParseJson, SyntaxErrorsStayTheLibrarysErrors) {
  for (const std::string text : {"", "{not json", "[1,", "[1] 2", "{\"a\" 1}"}) {
    both_ways(text, tarvik::utils::kMaxJsonDepth, [&](const std::string&, auto parse) {
      EXPECT_THROW(parse(), nlohmann::json::parse_error) << text;
    });
  }
  both_ways("[1e999]", 4, [&](const std::string&, auto parse) {
    EXPECT_THROW(parse(), nlohmann::json::out_of_range);
  });
}

// The JSON library takes a NUL byte for the end of its input: a value
// followed by a NUL and anything else must not read as that value alone.
TEST(ParseJson, ANulByteIsNoEndOfTheText) {
  using namespace std::string_literals;
  for (const std::string& text : {"{\"a\":1}\0garbage{{{"s, "[1]\0[2]"s, "1\0"s, "[1] \0"s, "\0[1]"s,
                                 "[1,\0 2]"s, "\"a\0b\""s}) {
    both_ways(text, tarvik::utils::kMaxJsonDepth, [&](const std::string&, auto parse) {
      EXPECT_THROW(parse(), nlohmann::json::parse_error) << text.size();
    });
  }
  try {
    parse_json("{\"a\":1}\n \0x"s);
    ADD_FAILURE();
  } catch (const nlohmann::json::parse_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[json.exception.parse_error.101] parse error at line 2, column 2: syntax error while parsing "
              "value - unexpected NUL byte; expected end of input");
  }
}

TEST(ParseJson, FirstValueOfAStreamLeavesTheRestUnread) {
  std::istringstream in(R"({"a":[1]} trailing text)");
  EXPECT_EQ(tarvik::utils::read_json_value(in), nlohmann::json({{"a", {1}}}));
  std::istringstream deep(nested_arrays(65) + " trailing");
  EXPECT_THROW(tarvik::utils::read_json_value(deep), JsonTooDeep);
  std::istringstream empty("");
  EXPECT_THROW(tarvik::utils::read_json_value(empty), nlohmann::json::parse_error);
}

// Two readers of one document must see one value: a key given twice in an
// object is refused, naming the key and the object's place.
TEST(ParseJson, DuplicateKeysAreRefusedWithTheirPlace) {
  const std::string long_key(1000, 'k');
  struct Case {
    std::string text;
    std::string what;
  } cases[] = {
      {R"({"a":1,"b":2,"a":3})", "duplicate key 'a' at the top level"},
      {R"({"tx_witness":[{},{},{},{"tx":{"amount":"1","fee":0,"amount":"1"}}]})",
       "duplicate key 'amount' at tx_witness[3].tx"},
      {R"([[{"k":null,"k":null}]])", "duplicate key 'k' at [0][0]"},
      {R"({"a":{"b":{"c":{},"c":[]}}})", "duplicate key 'c' at a.b"},
      {R"({"":1,"":2})", "duplicate key '' at the top level"},
      // keys are compared as read, after their escapes
      {R"({"a":1,"\u0061":2})", "duplicate key 'a' at the top level"},
      // a key from outside is shown escaped and cut, in the place too
      {R"({"x\u000ay":{"q\u0000":1,"q\u0000":2}})", "duplicate key 'q\\x00' at x\\x0ay"},
      {"{\"" + long_key + "\":{\"" + long_key + "\":1,\"" + long_key + "\":2}}",
       "duplicate key '" + std::string(64, 'k') + "...[+936 bytes]' at " + std::string(64, 'k') +
           "...[+936 bytes]"},
  };
  for (const auto& c : cases) {
    both_ways(c.text, tarvik::utils::kMaxJsonDepth, [&](const std::string& text, auto parse) {
      try {
        parse();
        ADD_FAILURE() << "accepted: " << text.substr(0, 80);
      } catch (const JsonDuplicateKey& e) {
        EXPECT_EQ(std::string(e.what()), c.what);
      }
    });
    std::istringstream in(c.text + " trailing");
    EXPECT_THROW(tarvik::utils::read_json_value(in), JsonDuplicateKey) << c.text.substr(0, 80);
  }
}

// A syntax error quotes the token it stopped in; a long token (a number of
// 100000 digits, a long string) is cut, and bytes that are no printable text
// are escaped, so the text fits a log line or an HTTP header.
TEST(ParseJson, ErrorsQuoteLongOrUnprintableTokensCut) {
  const std::string digits(100000, '7');
  struct Case {
    std::string text;
    std::string shown;  // part of the error text
  } cases[] = {
      {"{\"unused\":" + digits + ",\"a\":1}", "'" + std::string(200, '7') + "...[100000 bytes]'"},
      // (the library writes the control byte as "<U+0001>")
      {"[\"" + std::string(100000, 'x') + "\x01\"]", "'\"" + std::string(199, 'x') + "...[100009 bytes]'"},
      {"[\"ok \xff\"]", "'\"ok \\xff'"},
      {"[\"" + std::string(300, 'y') + "\xc3\"]", "...[303 bytes]'"},
  };
  for (const auto& c : cases) {
    both_ways(c.text, tarvik::utils::kMaxJsonDepth, [&](const std::string& text, auto parse) {
      try {
        parse();
        ADD_FAILURE() << "accepted: " << text.substr(0, 80);
      } catch (const nlohmann::json::exception& e) {
        const std::string what = e.what();
        EXPECT_LT(what.size(), 500u) << what;
        EXPECT_NE(what.find(c.shown), std::string::npos) << what;
        for (const char byte : what) {
          const auto b = static_cast<unsigned char>(byte);
          EXPECT_TRUE(b >= 0x20 && b < 0x7f) << what;
        }
        // The library's own kind of error, with its own head.
        EXPECT_EQ(what.rfind("[json.exception.", 0), 0u) << what;
      }
    });
  }
  // Short tokens: the library's text unchanged.
  for (const std::string text : {"[1,tru]", "{\"a\" 1}", "[1e999]", "[\"a\x01\"]"}) {
    std::string expected;
    try {
      const nlohmann::json ignored = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      expected = e.what();
    }
    both_ways(text, 4, [&](const std::string&, auto parse) {
      try {
        parse();
        ADD_FAILURE() << "accepted: " << text;
      } catch (const nlohmann::json::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    });
  }
}

std::string deep(size_t depth) { return nested_arrays(depth); }

// A document of independent records (a list of jobs) read with its faults
// kept apart: a record's value that is nested too deep or holds a duplicate
// key is discarded alone, the records beside it are read.
TEST(ParseJsonIsolating, FaultsInsideALevelDiscardOnlyTheirValue) {
  using json = nlohmann::json;
  using ptr = json::json_pointer;
  struct Fault {
    std::string where, what;
  };
  struct Case {
    std::string text;
    std::vector<Fault> faults;
    std::vector<std::pair<std::string, json>> kept;  // pointer, value read
  } cases[] = {
      {R"([{"id":10,"w":"ok"},{"id":11,"w":)" + deep(100) + "}]",
       {{"/1/w", "JSON nested deeper than 64 levels"}},
       {{"/0", {{"id", 10}, {"w", "ok"}}}, {"/1/id", 11}}},
      {R"([{"w":{"a":1,"a":2},"id":11},{"id":10}])",
       {{"/0/w", "duplicate key 'a' at [0].w"}},
       {{"/0/id", 11}, {"/1", {{"id", 10}}}}},
      // a fault of the record itself discards the record
      {R"([{"id":11,"id":12},{"id":10}])", {{"/0", "duplicate key 'id' at [0]"}}, {{"/1", {{"id", 10}}}}},
      {"[" + deep(100) + R"(,{"id":10}])", {{"/0/0", "JSON nested deeper than 64 levels"}},
       {{"/1", {{"id", 10}}}}},
      // records as an object's members; several faults, each kept apart
      {R"({"a":{"id":1,"w":)" + deep(70) + R"(},"b":{"id":2,"w":{"k":1,"k":1}},"c":{"id":3}})",
       {{"/a/w", "JSON nested deeper than 64 levels"}, {"/b/w", "duplicate key 'k' at b.w"}},
       {{"/a/id", 1}, {"/b/id", 2}, {"/c", {{"id", 3}}}}},
      {"[]", {}, {{"", json::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::vector<tarvik::utils::JsonFault> faults;
    const json value = tarvik::utils::parse_json_isolating(c.text, 2, faults);
    ASSERT_EQ(faults.size(), c.faults.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].where.to_string(), c.faults[i].where);
      EXPECT_EQ(faults[i].what, c.faults[i].what);
      EXPECT_TRUE(value.at(faults[i].where).is_discarded());
    }
    for (const auto& [where, expected] : c.kept) EXPECT_EQ(value.at(ptr(where)), expected) << where;
  }
  // Faults above the level, and syntax errors anywhere, fail the whole text.
  std::vector<tarvik::utils::JsonFault> faults;
  EXPECT_THROW(tarvik::utils::parse_json_isolating(R"({"a":{},"a":{}})", 2, faults), JsonDuplicateKey);
  EXPECT_THROW(tarvik::utils::parse_json_isolating("[" + deep(100) + "]", 0, faults), JsonTooDeep);
  EXPECT_THROW(tarvik::utils::parse_json_isolating(R"([{"w":)" + deep(100) + "}", 2, faults),
               nlohmann::json::parse_error);
  EXPECT_THROW(tarvik::utils::parse_json_isolating(R"([{"w":{"a":1,"a":2}},)", 2, faults),
               nlohmann::json::parse_error);
}


// A reader of {"a": number, "b": {"c": [{"d": ...}]}}: the shape of what it
// reads.
tarvik::utils::JsonShape reader_shape() {
  using tarvik::utils::JsonShape;
  JsonShape element = JsonShape::object();
  element.add_member("d", {});
  JsonShape b = JsonShape::object();
  b.add_member("c", JsonShape::array(element));
  JsonShape top = JsonShape::object();
  top.add_member("a", {});
  top.add_member("b", b);
  return top;
}

nlohmann::json parse_kept(const std::string& text, size_t max_values = 1000) {
  return tarvik::utils::parse_json_kept(text, reader_shape(), max_values, "a test document");
}

// Only what the reader reads is built; the members it does not read, with
// all they hold, are passed over. A value of another kind than the reader
// reads there is kept whole, so that the reader refuses it as it would.
TEST(ParseJsonKept, KeepsWhatTheShapeReads) {
  const std::string every_kind = R"([1,-2,3.5,"s",true,null,{"x":[{"y":{}}]},[[]]])";
  struct Case {
    std::string text;
    std::string kept;
  } cases[] = {
      {R"({"a":1,"b":{"c":[{"d":2}]}})", R"({"a":1,"b":{"c":[{"d":2}]}})"},
      // members no shape names, at every level and of every kind
      {R"({"z":)" + every_kind + R"(,"a":1,"b":{"z":)" + every_kind + R"(,"c":[{"z":)" + every_kind +
           R"(,"d":2},{"z":"long text","d":{"e":3}}]},"zz":{"d":4}})",
       R"({"a":1,"b":{"c":[{"d":2},{"d":{"e":3}}]}})"},
      // a value read whole keeps all it holds
      {R"({"a":)" + every_kind + "}", R"({"a":)" + every_kind + "}"},
      // another kind than the shape's: kept whole
      {R"({"a":1,"b":[{"z":1}],"z":2})", R"({"a":1,"b":[{"z":1}]})"},
      {R"({"b":{"c":{"k":{"z":1}}}})", R"({"b":{"c":{"k":{"z":1}}}})"},
      {R"({"b":{"c":[5,[6],{"z":7}]}})", R"({"b":{"c":[5,[6],{}]}})"},
      {R"([{"z":1},2])", R"([{"z":1},2])"},
      {R"("top")", R"("top")"},
      {R"({"z":1})", R"({})"},
      // a key given twice where nothing is read is no ambiguity for this reader
      {R"({"z":1,"z":2,"a":1,"b":{"z":{"q":1,"q":2}}})", R"({"a":1,"b":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_kept(c.text), nlohmann::json::parse(c.kept));
  }
}

// The checks of parse_json hold in what is kept and in what is passed over.
TEST(ParseJsonKept, ChecksHoldInPassedOverValues) {
  EXPECT_THROW(parse_kept(R"({"a":1,"a":2})"), JsonDuplicateKey);
  EXPECT_THROW(parse_kept(R"({"b":{"c":[{"d":1,"d":1}]}})"), JsonDuplicateKey);
  EXPECT_THROW(parse_kept(R"({"z":)" + nested_arrays(64) + "}"), JsonTooDeep);
  EXPECT_NO_THROW(parse_kept(R"({"z":)" + nested_arrays(63) + "}"));
  EXPECT_THROW(parse_kept(R"({"b":{"z":)" + nested_objects(63) + "}}"), JsonTooDeep);
  EXPECT_THROW(parse_kept(R"({"z":[1,})"), nlohmann::json::parse_error);
  EXPECT_THROW(parse_kept(std::string(R"({"z":1})") + '\0'), nlohmann::json::parse_error);
}

// Every value of the text counts, kept or passed over: the bound itself is
// read, one more is refused as soon as it is met, naming the document.
TEST(ParseJsonKept, ValuesBeyondTheBoundAreRefused) {
  struct Case {
    std::string text;
    size_t values;
  } cases[] = {
      {"1", 1},
      {"[]", 1},
      {R"({"a":1})", 2},
      {R"({"a":1,"z":[{},[],"s",null]})", 7},
      {R"({"b":{"c":[{"d":1},{"z":{"y":[1,2]}}]}})", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NO_THROW(parse_kept(c.text, c.values));
    try {
      parse_kept(c.text, c.values - 1);
      ADD_FAILURE() << "accepted";
    } catch (const tarvik::utils::JsonTooLarge& e) {
      EXPECT_EQ(std::string(e.what()),
                "a test document holds more than " + std::to_string(c.values - 1) + " JSON values");
    }
  }
  // Refused at the first value past the bound, before the rest is parsed
  // (the syntax error after it is never reached).
  std::string cut = R"({"z":[)";
  for (int i = 0; i < 100; ++i) cut += "1,";
  EXPECT_THROW(parse_kept(cut, 10), tarvik::utils::JsonTooLarge);
}

// A list of records read by their "id" and "w", as an array or as an
// object's member values.
tarvik::utils::JsonShape records_shape(tarvik::utils::JsonShape w = {}) {
  using tarvik::utils::JsonShape;
  JsonShape record = JsonShape::object();
  record.add_member("id", {}).add_member("w", std::move(w));
  return JsonShape::each(std::move(record));
}

// An each shape reads every element of an array and every member of an
// object alike; what it names of them is kept, the rest passed over.
TEST(ParseJsonKept, EachShapeReadsArraysAndObjectsAlike) {
  struct Case {
    std::string text;
    std::string kept;
  } cases[] = {
      {R"([{"id":1,"w":"a","z":[1,{"y":2}]},{"z":null,"id":2}])", R"([{"id":1,"w":"a"},{"id":2}])"},
      {R"({"a":{"id":1,"z":{"q":[]}},"b":{"id":2,"w":[3]}})", R"({"a":{"id":1},"b":{"id":2,"w":[3]}})"},
      // elements of another kind than a record are kept whole
      {R"([1,"s",null,[{"z":1}],{}])", R"([1,"s",null,[{"z":1}],{}])"},
      {R"({"a":[{"z":1}],"b":7})", R"({"a":[{"z":1}],"b":7})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tarvik::utils::parse_json_kept(c.text, records_shape(), 100, "a list"), nlohmann::json::parse(c.kept));
    std::vector<tarvik::utils::JsonFault> faults;
    EXPECT_EQ(tarvik::utils::parse_json_kept(c.text, records_shape(), 100, "a list", 2, faults),
              nlohmann::json::parse(c.kept));
    EXPECT_TRUE(faults.empty());
  }
}

// A kept parse with a containment level: a fault inside a record's value
// costs that value alone, as in parse_json_isolating, also when it lies in a
// member passed over (which is never stored, so is no discarded value: only
// its fault names it). A key given twice where nothing is read is no fault.
TEST(ParseJsonKept, FaultsInsideALevelDiscardOnlyTheirValue) {
  using json = nlohmann::json;
  using tarvik::utils::JsonShape;
  struct Fault {
    std::string where, what;
  };
  const std::string too_deep = "JSON nested deeper than 64 levels";
  JsonShape w_read = JsonShape::object();
  w_read.add_member("v", {});
  JsonShape wrapped = JsonShape::object();
  wrapped.add_member("list", records_shape());
  struct Case {
    std::string text;
    JsonShape shape;
    std::vector<Fault> faults;
    std::string kept;  // dumped: a discarded value is "<discarded>"
  } cases[] = {
      // passed over at the level: the record is read, the fault named
      {R"([{"id":10,"z":)" + deep(100) + R"(},{"id":11}])", records_shape(), {{"/0/z", too_deep}},
       R"([{"id":10},{"id":11}])"},
      {R"({"a":{"z":{"y":)" + deep(80) + R"(},"id":1},"b":{"id":2}})", records_shape(), {{"/a/z", too_deep}},
       R"({"a":{"id":1},"b":{"id":2}})"},
      // passed over below the level: the value of the level around it goes
      {R"([{"id":1,"w":{"v":1,"z":)" + deep(100) + R"(}},{"id":2}])", records_shape(w_read),
       {{"/0/w", too_deep}}, R"([{"id":1,"w":<discarded>},{"id":2}])"},
      // passed over above the level: nothing built holds it
      {R"({"z":)" + deep(100) + R"(,"list":[{"id":1}]})", wrapped, {{"/z", too_deep}},
       R"({"list":[{"id":1}]})"},
      // faults in what is kept, as parse_json_isolating finds them
      {R"([{"id":1,"w":)" + deep(100) + R"(},{"id":2}])", records_shape(), {{"/0/w", too_deep}},
       R"([{"id":1,"w":<discarded>},{"id":2}])"},
      {R"([{"id":1,"id":2},{"id":3}])", records_shape(), {{"/0", "duplicate key 'id' at [0]"}},
       R"([<discarded>,{"id":3}])"},
      {R"({"a":{"id":1,"w":{"k":1,"k":2}},"b":{"id":2,"z":)" + deep(70) + "}}", records_shape(),
       {{"/a/w", "duplicate key 'k' at a.w"}, {"/b/z", too_deep}},
       R"({"a":{"id":1,"w":<discarded>},"b":{"id":2}})"},
      // no fault where nothing is read
      {R"([{"id":1,"z":{"k":1,"k":2},"z":2}])", records_shape(), {}, R"([{"id":1}])"},
      // (at the depth bound, and one past it)
      {R"([{"id":1,"z":)" + deep(62) + "}]", records_shape(), {}, R"([{"id":1}])"},
      {R"([{"id":1,"z":)" + deep(63) + "}]", records_shape(), {{"/0/z", too_deep}}, R"([{"id":1}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::vector<tarvik::utils::JsonFault> faults;
    const json value = tarvik::utils::parse_json_kept(c.text, c.shape, 1000, "a list", 2, faults);
    ASSERT_EQ(faults.size(), c.faults.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].where.to_string(), c.faults[i].where);
      EXPECT_EQ(faults[i].what, c.faults[i].what);
    }
    EXPECT_EQ(value.dump(), c.kept);
  }
  // Faults above the level, syntax errors and too many values fail the whole
  // text; so does a deep member passed over without a containment level.
  std::vector<tarvik::utils::JsonFault> faults;
  const auto kept = [&](const std::string& text, size_t values = 1000) {
    return tarvik::utils::parse_json_kept(text, records_shape(), values, "a list", 2, faults);
  };
  EXPECT_THROW(kept(R"({"a":{},"a":{}})"), JsonDuplicateKey);
  EXPECT_THROW(kept(R"([{"z":)" + deep(100) + "}"), nlohmann::json::parse_error);
  EXPECT_THROW(kept(R"([{"id":1,"z":[1,2,3]},{"id":2}])", 7), tarvik::utils::JsonTooLarge);
  EXPECT_NO_THROW(kept(R"([{"id":1,"z":[1,2,3]},{"id":2}])", 9));
  EXPECT_THROW(tarvik::utils::parse_json_kept(R"([{"z":)" + deep(100) + "}]", records_shape(), 1000, "a list"),
               JsonTooDeep);
}

using json_test::Outcome;
using json_test::outcome_of;

// A token longer than the lexer is given whole (json_text_feed.hpp) that it
// refuses: the text read from a string keeps the error text, kind and place
// a stream of the same text gets, the library reading every byte of it.
TEST(ParseJson, LongRefusedTokensKeepTheirErrors) {
  using namespace std::string_literals;
  const std::string x(5000, 'x');
  const std::string sevens(5000, '7');
  const std::string zeros(5000, '0');
  // 2^1024 - 2^970: the least decimal a double rounds to infinity.
  const std::string half_past_max =
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
      "207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711"
      "531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093"
      "042880177904174497792";
  std::string just_below = half_past_max;
  just_below.back() = '1';
  // blanks broken by line breaks, 5000 bytes and more in all
  std::string lines;
  for (int i = 0; i < 5; ++i) lines += std::string(1000, ' ') + "\n\t\r";
  std::string escapes;
  for (int i = 0; i < 500; ++i) escapes += "\\n\\u00e9\\ud83d\\ude00\\\"";
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
  const std::vector<std::string> tokens = {
      // strings
      "\"" + x + "\x01\"", "\"" + x + "\n\"", "\"" + x + "\t", "\"" + x + "\0\""s, "\"" + x,
      "\"" + x + "\\q\"", "\"" + x + "\\", "\"" + x + "\\u12G4\"", "\"" + x + "\\u12", "\"" + x + "\\uDC00\"",
      "\"" + x + "\\uD800x\"", "\"" + x + "\\uD800\\x", "\"" + x + "\\uD800\\u0041\"", "\"" + x + "\\uD800\\u00G",
      "\"" + x + "\\uD800", "\"" + x + "\\ud83d\\ude00\\n\x1f\"", "\"" + x + "\xff\"", "\"" + x + "\xc3(\"",
      "\"" + x + "\xe0\x80\x80\"", "\"" + x + "\xed\xa0\x80\"", "\"" + x + "\xf4\x90\x80\x80\"",
      "\"" + x + "\xf0\x9f\x98\"", "\"" + x + "\xe2\x82", "\"" + x + "\xc3\x01\"", "\"" + accents + "\x02\"",
      "\"\xc3\xa9" + x + "\x03\"", "\"a\\\"" + x + "\x01\"", "\"a\\\\\\\"" + x + "\\\"" + x + "\"",
      // numbers
      "1" + sevens + ".x", "1" + sevens + ".", "1" + sevens + "e", "1" + sevens + "E+x", "-1" + sevens + "e-",
      "0." + sevens + "e\n", "1" + sevens + "e\x05", "1" + sevens, "-1" + sevens, "1" + sevens + ".5e3",
      half_past_max + "." + zeros, just_below + "." + std::string(5000, '9'), "1" + zeros.substr(0, 308) + "." + zeros,
      "0." + zeros + half_past_max + "e" + std::to_string(5000 + 309), "0." + zeros + just_below + "e5309",
      "1e" + zeros + "309", "1e" + zeros + "308", "1e-" + std::string(5000, '9'), "-0." + zeros + "e99999" + sevens,
      "0." + zeros + "1e" + zeros + "5308", "0." + zeros + zeros + "1e10310", "0." + zeros + zeros + "1e10308",
      // long well-formed values, then a literal refused (the lexer quotes all since the value began)
      "\"" + x + "\",x", "\"" + x + "\" ]\n tru", "\"" + x + "\":x", "\"" + x + "\"}{\n,null,\x01",
      "1" + sevens + " nul", "-0." + sevens + "}{x", "0." + sevens + "e-5\n\n x", "7" + sevens + "\n,[fals]",
      "\"" + x + "\",\"k\",x",
      // a long run of blanks, then a literal refused
      "1," + std::string(5000, ' ') + "x", "\"k\"" + std::string(5000, '\t') + ",tru", "tru" + std::string(5000, ' ') + "x",
      std::string(5000, '\r') + "nul", "[" + std::string(5000, ' ') + "\n x", "1" + std::string(5000, ' ') + "]\n\x02",
      // ... broken by line breaks, or far after a long value
      std::string(5000, '\n') + "x", "1," + lines + "x", "\"k\"" + lines + "\r\n\t:tru", "\"" + x + "\"" + std::string(8192, ' ') + "x",
      "-0." + sevens + lines + "nul", "\xEF\xBB\xBF" + lines + "x", lines + "[true, {}, [[null]],\n fals",
      // a long value, then a byte the parser refuses (it quotes all since the value began)
      "\"" + x + "\"]", "\"" + x + "\":", "\"" + x + "\"}}", "\"" + x + "\",]", "\"" + x + "\"" + lines + ":1",
      "\"" + x + "\"\0", "\"" + x + "\" ,\n\"k\"", "0." + sevens + lines + "}", "0." + zeros + "1e5 [", "\"" + x + "\" true",
      "\"" + escapes + "\" ]", "\"" + x + "\"" + lines,
      // long values the parser takes (read whole), then a refusal further on
      "\"" + escapes + "\"", "\"" + accents + x + "\", 1 x", "0." + sevens + ", 2 x", "-1." + sevens + "e-3",
      "\"" + x + "\",\"" + escapes + "\", [1 x", "0." + sevens + "," + lines + "\"k\" x", "1." + sevens + "E+2,\"" + x + "\"]]",
      // a long key, the same as one before (see the last place) or not, read with its escapes
      "\"\\u0078" + x.substr(1) + "\"" + lines + "x", "\"" + x + "\\/\"" + lines + ":tru", "\"\\ud83d\\ude00" + x + "\" x",
  };
  // Each token where a value is read, where a key is read, after a value,
  // after some lines, and right after a number or a cut literal (whose
  // token the lexer ends by reading the token's first byte).
  const std::vector<std::pair<std::string, std::string>> places = {
      {"[", "]"}, {"{\"z\":", ",\"a\":1}"}, {"{", ":1}"},   {"[\"a\" ", "]"},
      {"[\n\n  1,\n ", "\n]"}, {"", ""}, {"[2", "]"}, {"{\"z\":nul", "}"}, {"{\"z\":[\n", ""},
      {"{\"" + x + "\":1,\"" + x + "/\":2,\"\xf0\x9f\x98\x80" + x + "\":3, ", "}"}};
  int refused = 0, duplicates = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    for (const auto& [before, after] : places) {
      const std::string text = before + tokens[t] + after;
      SCOPED_TRACE("token " + std::to_string(t) + " after '" + before + "'");
      const Outcome expected = outcome_of([&] {
        std::istringstream in(text);
        return parse_json(in);
      });
      // (a well-formed number where none may stand is refused without being
      // quoted; a cut literal is refused at the token's first byte)
      if ((expected.what.find("last read") != std::string::npos &&
           expected.what.find("invalid literal") == std::string::npos) ||
          expected.what.find("number overflow") != std::string::npos) {
        ++refused;
        EXPECT_NE(expected.what.find("...["), std::string::npos) << expected.what.substr(0, 300);
      }
      if (expected.id == -1) ++duplicates;
      if (before.empty()) {
        // The token alone: it is given as a stand-in when its error quotes
        // it, and only when it is refused.
        tarvik::utils::JsonTextFeed feed(text);
        size_t fed = 0;
        for (auto it = feed.begin(); it != feed.end(); ++it) ++fed;
        if (expected.what.find("...[") != std::string::npos) {
          EXPECT_NE(feed.stand_in(), nullptr);
        }
        if (expected.what.empty()) {
          EXPECT_EQ(feed.stand_in(), nullptr);
        }
        // Every byte left out is counted; a long token never reaches the
        // lexer whole.
        EXPECT_EQ(fed + feed.left_out(), text.size());
        if (feed.stand_in() == nullptr && !feed.shortened()) {
          EXPECT_EQ(fed, text.size());
        }
      }
      for (const auto& got : {outcome_of([&] { return parse_json(text); }), outcome_of([&] {
                                std::vector<tarvik::utils::JsonFault> faults;
                                return tarvik::utils::parse_json_isolating(text, 1, faults);
                              })}) {
        EXPECT_EQ(got.what, expected.what);
        EXPECT_EQ(got.id, expected.id);
        EXPECT_EQ(got.byte, expected.byte);
        EXPECT_EQ(got.value, expected.value);
      }
    }
  }
  EXPECT_GT(refused, 200);
  EXPECT_GE(duplicates, 3);
}

// The feed reads each token and what follows it once, whatever the shape:
// no look of it runs past its token (to the next exponent or fraction of the
// text, say), so the parse takes time linear in the text.
TEST(JsonTextFeed, LooksAtEachByteAFewTimes) {
  const auto many = [](const std::string& open, const std::string& item, const std::string& close) {
    std::string text = open;
    for (size_t i = 0; text.size() < (size_t(1) << 20); ++i) {
      if (i > 0) text += ',';
      text += item;
    }
    return text + close;
  };
  std::string escapes;
  for (int i = 0; i < 400; ++i) escapes += "\\n\\u00e9\\ud83d\\ude00\\\"";
  std::string keys = "{";
  for (int i = 0; keys.size() < (size_t(1) << 20); ++i) {
    keys += (i > 0 ? ",\"" : "\"") + std::to_string(i) + std::string(5000, 'k') + "\":" + std::to_string(i);
  }
  keys += "}";
  const std::string number = "0." + std::string(4097, '0') + "1";
  const std::vector<std::string> texts = {
      many("{\"x\":[", number, "]}"),
      many("{\"x\":[", number + "e1", "]}"),
      many("{\"x\":[", "-1." + std::string(4097, '1'), "]}"),
      many("[", "\"" + escapes + "\"", "]"),
      many("[", "\"" + std::string(5000, 'x') + "\"", "]"),
      many("[", std::string(5000, ' ') + "1", "]"),
      many("[", std::string(3000, ' ') + "\n" + std::string(3000, '\t') + "true", "]"),
      keys,
      // refused at the end, after all of that
      many("{\"x\":[", number, "]}x"),
      many("[", "\"" + escapes + "\"", "]]"),
  };
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    tarvik::utils::JsonTextFeed feed(text);
    size_t fed = 0;
    for (auto it = feed.begin(); it != feed.end(); ++it) ++fed;
    EXPECT_EQ(fed + feed.left_out(), text.size()) << t;
    EXPECT_GT(feed.looked_at(), text.size() / 2) << t;
    EXPECT_LE(feed.looked_at(), 3 * text.size()) << t;
  }
  // Read as the library reads them.
  for (size_t t = 0; t < 8; ++t) EXPECT_EQ(parse_json(texts[t]), nlohmann::json::parse(texts[t])) << t;
}

// `item` repeated after `open`, comma-separated, to about `size` bytes.
std::string repeated(const std::string& open, const std::string& item, size_t size) {
  std::string text = open;
  while (text.size() < size) text += item + ",";
  return text;
}

// Where the parse ends at its bound on nesting or values, the feed's look
// ahead ends too: it reads no more of the rest than the parse does, however
// long the stretch of brackets or literals that runs on. A stand-in is made
// only where it is much shorter than the stretch it stands for.
TEST(JsonTextFeed, ReadsNoFurtherThanTheParse) {
  const size_t mib = size_t(1) << 20;
  const tarvik::utils::JsonParseBounds depth{64, SIZE_MAX}, values{64, 1000}, few{64, 3},
      values_only{SIZE_MAX, 1000};
  struct Case {
    std::string text;
    tarvik::utils::JsonParseBounds bounds;
  } cases[] = {
      {std::string(mib, '[') + "x", depth},
      {std::string(mib, '['), depth},
      {"{\"a\":" + std::string(mib, '[') + "x", depth},
      {"[" + std::string(mib, '{') , depth},
      {"[\"" + std::string(5000, 's') + "\"," + std::string(mib, '[') + "x", depth},
      {repeated("[", "true", mib) + "x", values},
      {repeated("[", "{}", mib) + "x", values},
      {repeated("[", "[]", mib) + "x", values},
      {repeated("{\"a\":[", "null", mib), values},
      {repeated("[", "1", mib) + "x", values},
      {repeated("[", "\"a\"", mib) + "x", values},
      {repeated("[", "\"" + std::string(5000, 's') + "\"", mib) + "x", few},
      {repeated("[", "[[[[", mib) + "x", values_only},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const std::string& text = cases[c].text;
    tarvik::utils::JsonTextFeed feed(text, cases[c].bounds);
    size_t fed = 0;
    for (auto it = feed.begin(); it != feed.end(); ++it) ++fed;
    EXPECT_EQ(fed + feed.left_out(), text.size()) << c;
    EXPECT_LT(feed.looked_at(), 32 * 1024) << c;
    EXPECT_EQ(feed.stand_in(), nullptr) << c;
  }
  // Without a bound the parse reads on to the refused byte: a stand-in only
  // where the blanks it leaves out make it much shorter.
  const struct {
    std::string text;
    bool stand_in;
  } refused[] = {
      {repeated("[", "true", mib) + "x", false},
      {repeated("[", "[]", mib) + "x", false},
      {repeated("[", "true ", mib) + "x", false},
      {repeated("[", "true" + std::string(8, ' '), mib) + "x", true},
      {"[" + std::string(mib, ' ') + "x", true},
  };
  for (const auto& r : refused) {
    tarvik::utils::JsonTextFeed feed(r.text);
    for (auto it = feed.begin(); it != feed.end(); ++it) {
    }
    EXPECT_EQ(feed.stand_in() != nullptr, r.stand_in) << r.text.substr(0, 20);
    if (feed.stand_in() != nullptr) {
      EXPECT_LE(2 * feed.stand_in()->bytes.size(), r.text.size());
    }
    std::istringstream in(r.text);
    EXPECT_EQ(outcome_of([&] { return parse_json(r.text); }), outcome_of([&] { return parse_json(in); }));
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Blanks broken by line breaks, about `size` bytes.
std::string blank_lines(size_t size) {
  std::string text;
  while (text.size() < size) text += std::string(1000, ' ') + "\r\n";
  return text;
}

// A refused token is never held whole: with 8 MiB of address space left,
// refusing a 32 MiB token fails in its own way, not for want of memory.
TEST(ParseJsonDeathTest, ALongRefusedTokenIsNotHeld) {
  const size_t size = size_t(32) << 20;
  const std::string head = "{\"a\":1,\"z\":";
  struct Case {
    std::string text;
    std::string error;  // part of the error text
  } cases[] = {
      {head + "\"" + std::string(size, 'x') + "\x01\"}", "control character U+0001"},
      {head + "1" + std::string(size, '7') + "}", "number overflow parsing '1777"},
      {head + "1" + std::string(size, '7') + "e}", "expected '+', '-', or digit after exponent"},
      {head + "\"" + std::string(size, 'x') + "\",x}", "invalid literal; last read: '\"xxx"},
      {head + "1," + std::string(size, ' ') + "x}", "invalid literal; last read: '1,   "},
      {std::string(size, '\n') + "x", "invalid literal; last read: '<U+000A><U+000A>"},
      {head + "\"" + std::string(size, 'x') + "\"" + std::string(8192, ' ') + "x}", "invalid literal; last read: '\"xxx"},
      {head + "\"" + std::string(size, 'x') + "\"]", "unexpected ']'; expected '}'"},
      {head + "[\"" + std::string(size, 'x') + "\",]}", "unexpected ']'; expected '[', '{', or a literal"},
      {head + "1," + blank_lines(size) + "x}", "invalid literal; last read: '1, "},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          limit_address_space(size_t(8) << 20);
          try {
            parse_kept(c.text);
            std::_Exit(2);
          } catch (const nlohmann::json::exception& e) {
            std::_Exit(std::string(e.what()).find(c.error) == std::string::npos ? 3 : 0);
          } catch (const std::bad_alloc&) {
            std::_Exit(4);
          }
        },
        ::testing::ExitedWithCode(0), "")
        << c.error;
  }
}

// Nor is a stretch the parse never reaches: with 8 MiB of address space
// left, a 32 MiB text that nests too deep or holds too many values ends at
// that bound.
TEST(ParseJsonDeathTest, AStretchPastTheBoundsIsNotHeld) {
  const size_t size = size_t(32) << 20;
  struct Case {
    std::string text;
    bool kept;  // read with a bound on values, else with parse_json
    std::string error;
  } cases[] = {
      {std::string(size, '[') + "x", false, "JSON nested deeper than 64 levels"},
      {std::string(size, '['), false, "JSON nested deeper than 64 levels"},
      {"{\"a\":" + std::string(size, '[') + "x", true, "JSON nested deeper than 64 levels"},
      {repeated("[", "true", size) + "x", true, "a test document holds more than 1000 JSON values"},
      {repeated("[", "{}", size) + "x", true, "a test document holds more than 1000 JSON values"},
      {repeated("{\"z\":[", "[]", size), true, "a test document holds more than 1000 JSON values"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          limit_address_space(size_t(8) << 20);
          try {
            if (c.kept) parse_kept(c.text);
            else parse_json(c.text);
            std::_Exit(2);
          } catch (const std::bad_alloc&) {
            std::_Exit(4);
          } catch (const std::exception& e) {
            std::_Exit(std::string(e.what()) == c.error ? 0 : 3);
          }
        },
        ::testing::ExitedWithCode(0), "")
        << c.error;
  }
}
#endif

}  // namespace
