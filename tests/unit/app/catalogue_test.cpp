// The catalogue file format (src/app/catalogue.*) and the import of the
// d3-celestial data (tools/catalogue).
#include "app/catalogue.hpp"
#include "celestial_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace asterism {
namespace {

using catalogue_tool::CelestialSources;
using catalogue_tool::importCelestial;

// Angles are stored in 65536 units to the turn, about 0.0055 degrees each, so rounding moves a
// value by 0.00275 degrees at most. The added 1e-5 leaves room for float arithmetic.
constexpr float kAngleTolerance = 360.0f / 65536.0f / 2.0f + 1e-5f;  // half an angle unit

// Difference of two right ascensions the short way round, in degrees.
float raDistance(float a, float b) {
    // fmod brings the difference below one turn, and the smaller of the two arcs is returned:
    // 359.999 and 0 are 0.001 apart, not 359.999. The tests need this because a right ascension
    // just below 360 may be read back as 0.
    const float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::min(d, 360.0f - d);
}

// Encodes a catalogue the test expects to be valid. The failure is recorded with EXPECT, because
// ASSERT cannot be used in a function that returns a value; the caller then goes on with an empty
// vector.
std::vector<std::uint8_t> encodeOrFail(const Catalogue& cat) {
    std::string error;
    auto bytes = encodeCatalogue(cat, error);
    EXPECT_TRUE(bytes.has_value()) << error;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// A small catalogue that reaches the edges of every field.
Catalogue sampleCatalogue() {
    Catalogue cat;
    // 359.999 degrees is 65535.8 units and rounds to 65536, a full turn, which must be stored as
    // 0. A declination of 90 or -90 is exactly 16384 units either way, the largest the format
    // accepts.
    cat.stars = {
        {101.287f, -16.716f, -1.44f, 0.009f},          // Sirius
        {0.0f, 90.0f, 0.5f, -0.31f},                   // on the pole
        {359.999f, -90.0f, 6.5f, 3.332f},              // rounds up to ra 360 = 0
        {-10.25f, 12.5f, 4.98f, kDefaultColourIndex},  // negative ra wraps to 349.75
        {180.0f, 0.0f, 30.0f, -2.0f},
    };
    ConstellationFigure psc;
    psc.id = "Psc";
    psc.name = "Pisces";
    psc.rank = 3;
    psc.labelRa = 5.0f;
    psc.labelDec = 10.0f;
    // Crosses ra = 0 both ways, and takes a long step in dec.
    psc.lines = {{{359.5f, 2.0f}, {0.5f, 3.0f}, {358.0f, -4.0f}}, {{10.0f, -89.0f}, {200.0f, 89.0f}}};
    ConstellationFigure ori;
    ori.id = "Ori";
    ori.name = "Orion";
    ori.rank = 1;
    ori.labelRa = 84.0f;
    ori.labelDec = -1.0f;
    ori.lines = {{{88.793f, 7.407f}}};
    cat.figures = {psc, ori};
    // The first polygon has two rings and the second has one, so the ring count has to be read for
    // each polygon. The rings are open: the first point is not repeated at the end.
    cat.milkyWay = {{1, {{{10.0f, 0.0f}, {20.0f, 5.0f}, {15.0f, 10.0f}}, {{12.0f, 3.0f}, {14.0f, 4.0f}, {13.0f, 5.0f}}}},
                    {5, {{{270.0f, -29.0f}, {271.0f, -28.0f}, {269.5f, -27.5f}, {268.0f, -29.5f}}}}};
    // Names refer to stars by index and must be in ascending order of it. The second name has
    // letters of more than one byte, so a length counted in characters would not survive the round
    // trip.
    cat.starNames = {{0, "Sirius"}, {3, "Ünïcödé name"}};
    // Name and designation may be empty, as for M40, but id and type may not. M40's right
    // ascension also rounds up to a full turn.
    cat.deepSky = {{"M31", "Andromeda", "NGC 224", "s", 10.6751f, 41.2667f, 3.4f},
                   {"M40", "", "", "pos", 359.999f, 58.0833f, 8.4f}};
    return cat;
}

// Compares two polylines point by point. The tolerance is the same for the last point as for the
// first: points after the first are stored as steps, and the steps must be taken between rounded
// positions or the errors would add up along the line. A difference in size leaves this helper
// only, and the calling test goes on.
void expectPolylineNear(const SkyPolyline& got, const SkyPolyline& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_LE(raDistance(got[i].first, want[i].first), kAngleTolerance) << what << " point " << i;
        EXPECT_NEAR(got[i].second, want[i].second, kAngleTolerance) << what << " point " << i;
        // Holds for each point and not only the first, since a step across ra 0 has to be wrapped
        // back into the range after it is added.
        EXPECT_GE(got[i].first, 0.0f) << what;
        EXPECT_LT(got[i].first, 360.0f) << what;
    }
}

// Encodes the sample, parses the bytes and compares each field with what went in, allowing for the
// rounding of angles, magnitudes and colours. The right ascension is also checked to lie in 0 to
// 360 with 360 excluded, whatever range the input used.
TEST(CatalogueFormat, RoundTripsWithinQuantisation) {
    const Catalogue in = sampleCatalogue();
    const std::vector<std::uint8_t> bytes = encodeOrFail(in);
    std::string error;
    const std::optional<Catalogue> out = parseCatalogue(bytes, error);
    ASSERT_TRUE(out.has_value()) << error;

    ASSERT_EQ(out->stars.size(), in.stars.size());
    for (std::size_t i = 0; i < in.stars.size(); ++i) {
        const CatalogueStar& a = in.stars[i];
        const CatalogueStar& b = out->stars[i];
        EXPECT_LE(raDistance(a.ra, b.ra), kAngleTolerance) << "star " << i;
        EXPECT_GE(b.ra, 0.0f) << "star " << i;
        EXPECT_LT(b.ra, 360.0f) << "star " << i;
        EXPECT_NEAR(a.dec, b.dec, kAngleTolerance) << "star " << i;
        // Magnitudes are kept in hundredths, so rounding is off by half of 0.01. The colour index
        // below is kept in thousandths, which gives 0.0005.
        EXPECT_NEAR(a.mag, b.mag, 0.005f + 1e-5f) << "star " << i;
        EXPECT_NEAR(a.bv, b.bv, 0.0005f + 1e-6f) << "star " << i;
    }
    // -10.25 + 360 = 349.75.
    EXPECT_NEAR(out->stars[3].ra, 349.75f, kAngleTolerance);
    // An exact 0 and not 360: the check on raDistance above would accept either.
    EXPECT_FLOAT_EQ(out->stars[2].ra, 0.0f);

    ASSERT_EQ(out->figures.size(), in.figures.size());
    for (std::size_t f = 0; f < in.figures.size(); ++f) {
        const ConstellationFigure& a = in.figures[f];
        const ConstellationFigure& b = out->figures[f];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.rank, a.rank);
        EXPECT_LE(raDistance(b.labelRa, a.labelRa), kAngleTolerance);
        EXPECT_NEAR(b.labelDec, a.labelDec, kAngleTolerance);
        ASSERT_EQ(b.lines.size(), a.lines.size());
        for (std::size_t l = 0; l < a.lines.size(); ++l) expectPolylineNear(b.lines[l], a.lines[l], a.id + " line");
    }

    ASSERT_EQ(out->milkyWay.size(), in.milkyWay.size());
    for (std::size_t p = 0; p < in.milkyWay.size(); ++p) {
        EXPECT_EQ(out->milkyWay[p].level, in.milkyWay[p].level);
        ASSERT_EQ(out->milkyWay[p].rings.size(), in.milkyWay[p].rings.size());
        for (std::size_t r = 0; r < in.milkyWay[p].rings.size(); ++r)
            expectPolylineNear(out->milkyWay[p].rings[r], in.milkyWay[p].rings[r], "ring");
    }

    ASSERT_EQ(out->starNames.size(), 2u);
    EXPECT_EQ(out->starNames[0].star, 0u);
    EXPECT_EQ(out->starNames[0].name, "Sirius");
    EXPECT_EQ(out->starNames[1].star, 3u);
    EXPECT_EQ(out->starNames[1].name, "Ünïcödé name");

    ASSERT_EQ(out->deepSky.size(), in.deepSky.size());
    for (std::size_t i = 0; i < in.deepSky.size(); ++i) {
        const DeepSkyObject& a = in.deepSky[i];
        const DeepSkyObject& b = out->deepSky[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.designation, a.designation);
        EXPECT_EQ(b.type, a.type);
        EXPECT_LE(raDistance(b.ra, a.ra), kAngleTolerance) << a.id;
        EXPECT_LT(b.ra, 360.0f) << a.id;
        EXPECT_NEAR(b.dec, a.dec, kAngleTolerance) << a.id;
        EXPECT_NEAR(b.mag, a.mag, 0.005f + 1e-5f) << a.id;
    }

    // Quantised values are fixed points of the encoding.
    EXPECT_EQ(encodeOrFail(*out), bytes);
}

TEST(CatalogueFormat, FigureLookupById) {
    const Catalogue cat = sampleCatalogue();
    ASSERT_NE(cat.figure("Ori"), nullptr);
    EXPECT_EQ(cat.figure("Ori")->name, "Orion");
    // The lookup returns a pointer to the entry inside the catalogue's own vector, not to a copy,
    // so it is valid only as long as that vector is not changed.
    EXPECT_EQ(cat.figure("Psc"), &cat.figures[0]);
    // Ids are compared exactly, with upper and lower case distinct.
    EXPECT_EQ(cat.figure("ori"), nullptr);
    EXPECT_EQ(cat.figure(""), nullptr);
}

// Hand-assembled bytes, so the documented layout is checked independently
// of the encoder.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Returns the object itself so that calls can be chained in the order of the file. Reading .b
    // at the end of a chain on a temporary copies the bytes out before the temporary is gone.
    Bytes& raw(std::initializer_list<std::uint8_t> v) {
        b.insert(b.end(), v);
        return *this;
    }
    // Low byte first: 16384 is 0x4000 and becomes 00 40. Signed fields are cast to unsigned by the
    // caller, so -8192 arrives as 0xe000 and becomes 00 e0.
    Bytes& u16(std::uint16_t v) { return raw({static_cast<std::uint8_t>(v & 0xff), static_cast<std::uint8_t>(v >> 8)}); }
    // Writes the length as a single byte. That equals the format's variable-length number only up
    // to 127, so longer strings cannot be built with this helper.
    Bytes& str(const std::string& s) {
        b.push_back(static_cast<std::uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Version 1: no deep-sky objects.
    Bytes& header() { return raw({'A', 'S', 'T', 'C'}).u16(1).u16(0); }
    // Version 2 adds a section of deep-sky objects after the star names; a version 1 file ends
    // with the names.
    Bytes& header2() { return raw({'A', 'S', 'T', 'C'}).u16(2).u16(0); }
};

TEST(CatalogueFormat, LayoutMatchesTheDocumentedBytes) {
    Catalogue cat;
    // Values that need no rounding: 90 degrees is 65536 / 4 = 16384 units, -45 is -8192, magnitude
    // 1.25 is 125 hundredths and colour -0.125 is -125 thousandths.
    cat.stars = {{90.0f, -45.0f, 1.25f, -0.125f}};
    ConstellationFigure f;
    f.id = "Cru";
    f.name = "Crux";
    f.rank = 2;
    f.labelRa = 180.0f;
    f.labelDec = -60.0f;
    f.lines = {{{359.0f, -60.0f}, {1.0f, -61.0f}}};
    cat.figures = {f};
    cat.milkyWay = {{3, {{{0.0f, 0.0f}}}}};
    cat.starNames = {{0, "A"}};
    cat.deepSky = {{"M1", "Crab", "", "snr", 90.0f, 22.5f, 8.4f}};

    Bytes want;
    want.header2();
    want.raw({1});  // star count
    // Each star is four 16-bit fields in the order ra, dec, magnitude, colour, so 8 bytes.
    want.u16(16384).u16(static_cast<std::uint16_t>(-8192)).u16(125).u16(static_cast<std::uint16_t>(-125));
    want.raw({1}).str("Cru").str("Crux").raw({2});            // figure count, id, name, rank
    // -60 degrees is -10922.67 units and rounds to -10923.
    want.u16(32768).u16(static_cast<std::uint16_t>(-10923));  // label: 180, -60 degrees
    want.raw({1, 2});                                         // one line of two points
    // Only the first point of a line is stored whole; the next is a step from its rounded
    // position. 1 degree is 182 units, and 182 - 65354 + 65536 = 364, the short way across 0. In
    // dec, -61 degrees is -11105 units, 182 below -10923. Steps are zigzag coded, with n as 2n and
    // -n as 2n - 1, and written 7 bits at a time with the lowest first: 728 = 5 * 128 + 88 gives
    // 0xd8 0x05.
    want.u16(65354).u16(static_cast<std::uint16_t>(-10923));  // 359 degrees = 65353.96 units
    // Steps: ra +364 units (across 0) -> zigzag 728 = 0xd8 0x05; dec -182 -> zigzag 363 = 0xeb 0x02.
    want.raw({0xd8, 0x05, 0xeb, 0x02});
    want.raw({1, 3, 1, 1}).u16(0).u16(0);                    // one polygon: level 3, one ring of one point
    want.raw({1, 0}).str("A");                               // one name for star 0
    want.raw({1}).str("M1").str("Crab").str("").str("snr");  // one deep-sky object
    // 22.5 degrees is a sixteenth of a turn, 4096 units. Magnitude 8.4 is 840 hundredths.
    want.u16(16384).u16(4096).u16(840);                      // at 90, 22.5 degrees, mag 8.4
    EXPECT_EQ(encodeOrFail(cat), want.b);

    std::string error;
    const auto parsed = parseCatalogue(want.b, error);
    ASSERT_TRUE(parsed.has_value()) << error;
    // The step of 364 units from 65354 must come back as 1 degree, not as 361.
    EXPECT_NEAR(parsed->figures[0].lines[0][1].first, 1.0f, kAngleTolerance);
}

// Cuts the file at each possible length, down to no bytes at all. Since no proper prefix may
// parse, the reader has to notice both a value cut in half and a section that is absent
// altogether.
TEST(CatalogueFormat, EveryTruncationIsAnError) {
    const std::vector<std::uint8_t> bytes = encodeOrFail(sampleCatalogue());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::string error;
        // A separate buffer that ends where the data ends, so that a read past the cut also leaves
        // the buffer, where a sanitizer can see it.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(parseCatalogue(cut, error).has_value()) << "prefix of " << n << " bytes parsed";
        // rfind with position 0 tests whether the text starts with this prefix, which names the
        // function that failed.
        EXPECT_EQ(error.rfind("parseCatalogue(): ", 0), 0u) << error;
    }
}

TEST(CatalogueFormat, ReadASectionAtATimeAsAtOnce) {
    const std::vector<std::uint8_t> bytes = encodeOrFail(sampleCatalogue());
    CatalogueParser parser(bytes);
    // Starts at 1 because the step that finishes the last section already returns false: three
    // calls return true and the fourth ends the loop. step() is false both at the end and on a
    // fault, so done() or failed() must be asked which it was.
    int steps = 1;
    while (parser.step()) ++steps;
    EXPECT_EQ(steps, 4);  // the stars, the figures, the Milky Way, the names and deep-sky objects
    ASSERT_TRUE(parser.done()) << parser.error();
    EXPECT_FALSE(parser.failed());
    // A further step after the end changes nothing and still returns false.
    EXPECT_FALSE(parser.step());
    // The catalogue is taken after the parser is done; encoding it again must give the bytes it
    // was read from.
    EXPECT_EQ(encodeOrFail(parser.take()), bytes);

    // A fault in the last section ends the reading there, with the message
    // parseCatalogue gives for it.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 3);
    // The cut removes the last object's two magnitude bytes and half of its declination. The first
    // three sections are whole and give three steps that return true; the fourth meets the fault
    // and returns false.
    CatalogueParser broken(cut);
    int more = 0;
    while (broken.step()) ++more;
    EXPECT_EQ(more, 3);
    EXPECT_TRUE(broken.failed());
    EXPECT_FALSE(broken.done());
    EXPECT_FALSE(broken.step());
    std::string error;
    EXPECT_FALSE(parseCatalogue(cut, error).has_value());
    // Both ways of reading must give the same text, so a caller can switch between them without
    // changing what users see.
    EXPECT_EQ(broken.error(), error);
    EXPECT_NE(error.find("deep-sky object"), std::string::npos) << error;
}

// Each case is a file with a single fault, written byte by byte because the encoder would refuse
// to produce it. The expected text is the part of the message that says where the fault is and
// which value caused it.
TEST(CatalogueFormat, MalformedFilesNameTheFault) {
    struct Case {
        const char* description;
        std::vector<std::uint8_t> bytes;
        const char* expected;  // substring of the error
    };
    // A version 1 header and four zero counts: stars, figures, Milky Way polygons and star names.
    // This is the smallest valid file, and many cases below are built from it by adding to one
    // section.
    const std::vector<std::uint8_t> empty = Bytes{}.header().raw({0, 0, 0, 0}).b;
    // Bytes ff ff ff ff 0f make 4294967295, the largest count that can be written. With 7f as the
    // fifth byte more than 32 bits are set, and a sixth byte is too long whatever it holds. 16385
    // units is one past the pole at 16384. In the line that steps past the pole, c8 06 is 72 + 6 *
    // 128 = 840, which is a zigzag step of 420, and 16000 + 420 = 16420.
    const Case cases[] = {
        {"empty input", {}, "truncated header"},
        {"bad magic", Bytes{}.raw({'P', 'N', 'G', ' '}).u16(1).u16(0).raw({0, 0, 0, 0}).b, "bad magic"},
        {"newer version", Bytes{}.raw({'A', 'S', 'T', 'C'}).u16(3).u16(0).raw({0, 0, 0, 0, 0}).b, "unsupported version 3"},
        {"unknown flags", Bytes{}.raw({'A', 'S', 'T', 'C'}).u16(1).u16(4).raw({0, 0, 0, 0}).b, "unknown flags 4"},
        {"star count beyond the data", Bytes{}.header().raw({0xff, 0xff, 0xff, 0xff, 0x0f}).b,
         "star count 4294967295 does not fit"},
        {"varuint too long", Bytes{}.header().raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}).b, "varuint longer than 5 bytes"},
        {"varuint over 32 bits", Bytes{}.header().raw({0xff, 0xff, 0xff, 0xff, 0x7f}).b, "varuint exceeds 32 bits"},
        {"star dec beyond the pole", Bytes{}.header().raw({1}).u16(0).u16(16385).u16(0).u16(0).raw({0, 0, 0}).b,
         "star 0: dec 16385 units outside"},
        {"figure count beyond the data", Bytes{}.header().raw({0, 100, 0, 0}).b, "figure count 100 does not fit"},
        {"empty figure id", Bytes{}.header().raw({0, 1}).str("").str("Orion").raw({1}).u16(0).u16(0).raw({0, 0, 0}).b,
         "figure 0: empty id"},
        {"duplicate figure id",
         Bytes{}
             .header()
             .raw({0, 2})
             .str("Ori")
             .str("")
             .raw({1})
             .u16(0)
             .u16(0)
             .raw({0})
             .str("Ori")
             .str("")
             .raw({1})
             .u16(0)
             .u16(0)
             .raw({0, 0, 0})
             .b,
         "figure 1: duplicate id \"Ori\""},
        {"string longer than the data", Bytes{}.header().raw({0, 1, 50, 'O', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).b,
         "string length 50 exceeds"},
        {"line of no points", Bytes{}.header().raw({0, 1}).str("Ori").str("").raw({1}).u16(0).u16(0).raw({1, 0, 0, 0, 0, 0}).b,
         "figure 0 (\"Ori\") line 0: point run of 0 points"},
        {"line step past the pole",
         Bytes{}
             .header()
             .raw({0, 1})
             .str("Ori")
             .str("")
             .raw({1})
             .u16(0)
             .u16(0)
             .raw({1, 2})
             .u16(0)
             .u16(16000)
             .raw({0, 0xc8, 0x06})
             .raw({0, 0})
             .b,
         "line 0: dec 16420 units outside"},
        {"point count beyond the data",
         Bytes{}.header().raw({0, 1}).str("Ori").str("").raw({1}).u16(0).u16(0).raw({1, 100}).u16(0).u16(0).raw({0, 0}).b,
         "point count 100 does not fit"},
        {"ring count beyond the data", Bytes{}.header().raw({0, 0, 1, 1, 9, 0}).b, "ring count 9 does not fit"},
        {"name of a missing star", Bytes{}.header().raw({0, 0, 0, 1, 0}).str("Vega").b,
         "star name 0: star index 0 beyond the 0 stars"},
        {"names out of order",
         Bytes{}
             .header()
             .raw({2})
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .raw({0, 0, 2, 1})
             .str("B")
             .raw({0})
             .str("A")
             .b,
         "star name 1: star index 0 not after the previous name's 1"},
        {"trailing bytes", Bytes{}.header().raw({0, 0, 0, 0, 0x2a}).b, "1 trailing bytes after the star names"},
        {"trailing bytes after the deep-sky objects", Bytes{}.header2().raw({0, 0, 0, 0, 0, 0x2a}).b,
         "1 trailing bytes after the deep-sky objects"},
        {"version 2 without its deep-sky objects", Bytes{}.header2().raw({0, 0, 0, 0}).b, "deep-sky objects"},
        {"deep-sky count beyond the data", Bytes{}.header2().raw({0, 0, 0, 0, 9}).str("M1").b,
         "deep-sky object count 9 does not fit"},
        {"duplicate deep-sky id",
         Bytes{}
             .header2()
             .raw({0, 0, 0, 0, 2})
             .str("M1")
             .str("")
             .str("")
             .str("s")
             .u16(0)
             .u16(0)
             .u16(0)
             .str("M1")
             .str("")
             .str("")
             .str("s")
             .u16(0)
             .u16(0)
             .u16(0)
             .b,
         "deep-sky object 1: duplicate id \"M1\""},
        {"deep-sky object of no type",
         Bytes{}.header2().raw({0, 0, 0, 0, 1}).str("M1").str("").str("").str("").u16(0).u16(0).u16(0).raw({0}).b,
         "deep-sky object 0 (\"M1\"): empty type"},
        {"deep-sky dec beyond the pole",
         Bytes{}.header2().raw({0, 0, 0, 0, 1}).str("M1").str("").str("").str("s").u16(0).u16(16400).u16(0).b,
         "deep-sky object 0: dec 16400 units outside"},
    };
    {
        // A control for the cases below: if the smallest file did not parse, those built on the
        // same header could fail for a reason that has nothing to do with their fault.
        std::string error;
        ASSERT_TRUE(parseCatalogue(empty, error).has_value()) << "the empty catalogue must parse: " << error;
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseCatalogue(c.bytes, error).has_value()) << c.description;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.description << ": got " << error;
        EXPECT_EQ(error.rfind("parseCatalogue(): ", 0), 0u) << c.description << ": got " << error;
    }
}

// Random garbage and random damage to a real file never crash the reader or
// make it read outside its buffer (run under the sanitizers in CI); whatever
// parses is well formed.
TEST(CatalogueFormat, GarbageAndDamageNeverCrash) {
    // A fixed seed makes each run try the same 2000 inputs, so a failure can be repeated. mt19937
    // gives the same sequence on every standard library.
    std::mt19937 rng(20240611);
    const std::vector<std::uint8_t> good = encodeOrFail(sampleCatalogue());
    // What a caller may rely on in any catalogue that parsed, even from damaged bytes: right
    // ascensions from 0 to below 360, declinations between the poles, and star names that refer to
    // an existing star.
    auto checkWellFormed = [](const Catalogue& cat) {
        for (const CatalogueStar& s : cat.stars) {
            EXPECT_TRUE(s.ra >= 0.0f && s.ra < 360.0f);
            EXPECT_TRUE(s.dec >= -90.0f && s.dec <= 90.0f);
        }
        for (std::size_t i = 0; i < cat.starNames.size(); ++i) EXPECT_LT(cat.starNames[i].star, cat.stars.size());
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes;
        // Even rounds put up to 199 random bytes after a version 1 header, so they do not reach
        // the deep-sky section. Odd rounds flip one to four bits of the encoded sample, which does
        // have that section.
        if (round % 2 == 0) {
            // A valid header followed by noise.
            bytes = Bytes{}.header().b;
            const std::size_t n = rng() % 200;
            for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            bytes = good;
            const int flips = 1 + static_cast<int>(rng() % 4);
            // Skips the 8 bytes of magic, version and flags, as most changes there would be
            // refused before any section is read.
            for (int i = 0; i < flips; ++i) bytes[8 + rng() % (bytes.size() - 8)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        std::string error;
        const std::optional<Catalogue> cat = parseCatalogue(bytes, error);
        // Either outcome is accepted, since a flipped bit may only move a star a little. A refusal
        // must still come with a message.
        if (cat) checkWellFormed(*cat);
        else EXPECT_FALSE(error.empty());
    }
}

// The encoder must refuse what the format cannot hold instead of storing a wrapped or cut value.
// Each case spoils one value of the valid sample and expects a message that names the entry by its
// index.
TEST(CatalogueFormat, EncoderRejectsValuesItCannotStore) {
    struct Case {
        const char* description;
        std::function<void(Catalogue&)> spoil;
        const char* expected;
    };
    // The limits follow from the field sizes. Magnitude 400 is 40000 hundredths, more than the
    // 32767 of a signed 16-bit field, and rank 256 is one too many for a byte. The sample has 5
    // stars, so index 5 is the first that does not exist. Swapping the two names puts star 3
    // before star 0.
    const Case cases[] = {
        {"ra not finite", [](Catalogue& c) { c.stars[1].ra = NAN; }, "star 1: position is not finite"},
        {"dec beyond the pole", [](Catalogue& c) { c.stars[2].dec = 90.5f; }, "star 2: dec 90.5"},
        {"mag too large", [](Catalogue& c) { c.stars[0].mag = 400.0f; }, "star 0: mag 400"},
        {"bv not finite", [](Catalogue& c) { c.stars[4].bv = INFINITY; }, "star 4: bv"},
        {"empty figure id", [](Catalogue& c) { c.figures[1].id.clear(); }, "figure 1: empty id"},
        {"duplicate figure id", [](Catalogue& c) { c.figures[1].id = "Psc"; }, "figure 1: duplicate id \"Psc\""},
        {"empty deep-sky id", [](Catalogue& c) { c.deepSky[0].id.clear(); }, "deep-sky object 0: empty id"},
        {"duplicate deep-sky id", [](Catalogue& c) { c.deepSky[1].id = "M31"; }, "deep-sky object 1: duplicate id \"M31\""},
        {"deep-sky object of no type", [](Catalogue& c) { c.deepSky[1].type.clear(); },
         "deep-sky object 1 (\"M40\"): empty type"},
        {"deep-sky dec beyond the pole", [](Catalogue& c) { c.deepSky[0].dec = -91.0f; }, "deep-sky object 0 (\"M31\"): dec -91"},
        {"rank too large", [](Catalogue& c) { c.figures[0].rank = 256; }, "figure 0: rank 256"},
        {"label beyond the pole", [](Catalogue& c) { c.figures[0].labelDec = -91.0f; }, "figure 0 label: dec"},
        {"empty line", [](Catalogue& c) { c.figures[0].lines[1].clear(); }, "figure 0 (\"Psc\") line 1: empty polyline"},
        {"line point beyond the pole", [](Catalogue& c) { c.figures[0].lines[0][2].second = 100.0f; },
         "line 0: point 2: dec 100"},
        {"negative level", [](Catalogue& c) { c.milkyWay[1].level = -1; }, "milky way polygon 1: level -1"},
        {"empty ring", [](Catalogue& c) { c.milkyWay[0].rings[1].clear(); }, "milky way polygon 0 ring 1: empty polyline"},
        {"name of a missing star", [](Catalogue& c) { c.starNames[1].star = 5; }, "star name 1: star index 5 beyond the 5 stars"},
        {"names out of order", [](Catalogue& c) { std::swap(c.starNames[0], c.starNames[1]); },
         "star name 1: star index 0 not after the previous name's 3"},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that one spoiled value does not carry over to the next.
        Catalogue cat = sampleCatalogue();
        c.spoil(cat);
        std::string error;
        EXPECT_FALSE(encodeCatalogue(cat, error).has_value()) << c.description;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.description << ": got " << error;
        EXPECT_EQ(error.rfind("encodeCatalogue(): ", 0), 0u) << c.description << ": got " << error;
    }
}

// The expected vectors follow x = -cos(dec) sin(ra), y = sin(dec), z = cos(dec) cos(ra). For ra 30
// and dec 60 this is -0.5 * 0.5 = -0.25, then 0.866, then 0.5 * 0.866 = 0.433.
TEST(SkyDirection, MatchesHandComputedVectors) {
    struct Case {
        float ra, dec;
        float x, y, z;
    };
    // Sine and cosine of 45 degrees.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 0, 0, 0, 1},    // ra 0 straight ahead
        {90, 0, -1, 0, 0},  // ra 90 to the left: east is left when facing the equator from inside
        {180, 0, 0, 0, -1},
        {270, 0, 1, 0, 0},
        {-90, 0, 1, 0, 0},  // the source's negative longitudes
        {45, 0, -h, 0, h},
        {0, 90, 0, 1, 0},  // north pole up
        {123, -90, 0, -1, 0},
        {0, 30, 0, 0.5f, 0.8660254f},
        {30, 60, -0.25f, 0.8660254f, 0.4330127f},  // cos60 sin30, sin60, cos60 cos30
    };
    for (const Case& c : cases) {
        const std::array<float, 3> v = skyDirection(c.ra, c.dec);
        EXPECT_NEAR(v[0], c.x, 1e-5f) << "ra " << c.ra << " dec " << c.dec;
        EXPECT_NEAR(v[1], c.y, 1e-5f) << "ra " << c.ra << " dec " << c.dec;
        EXPECT_NEAR(v[2], c.z, 1e-5f) << "ra " << c.ra << " dec " << c.dec;
        // The result is a direction and must have length 1, which the squared length shows without
        // a square root.
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
    }
}

// Orion seen from inside the sphere, facing it with y up: Betelgeuse (ra 88.8)
// is up and to the left of Rigel (ra 78.6) as on the real sky, not mirrored.
TEST(SkyDirection, SkyIsNotMirrored) {
    const std::array<float, 3> betelgeuse = skyDirection(88.793f, 7.407f);
    const std::array<float, 3> rigel = skyDirection(78.634f, -8.202f);
    // Facing ra 84 (the view direction's x is -sin 84): measure along the
    // screen's right axis, which is (cos 84, 0, sin 84) in a left-handed frame.
    const float r = 84.0f * 0.017453292f;
    // The dot product with the right axis comes to cos(dec) * sin(84 - ra). For Betelgeuse that is
    // 0.992 * sin(-4.8 degrees), about -0.083, and for Rigel 0.990 * sin(5.4 degrees), about
    // 0.093. If x changed its sign in skyDirection, the order would no longer hold.
    const float rightB = betelgeuse[0] * std::cos(r) + betelgeuse[2] * std::sin(r);
    const float rightR = rigel[0] * std::cos(r) + rigel[2] * std::sin(r);
    EXPECT_LT(rightB, rightR);           // Betelgeuse left of Rigel
    EXPECT_GT(betelgeuse[1], rigel[1]);  // and above it
}

// ---- import of the d3-celestial data -------------------------------------

CelestialSources fixtureSources() {
    // A small set of all six source files that imports without a fault. The tests below either
    // check the resulting catalogue or replace one of the texts with a faulty one, so a change
    // here also changes the expected indices and values in ConvertsTheFixture.
    CelestialSources s;
    // The stars are not in order of brightness. Stars 27989 and 5 share magnitude 0.45 to show how
    // ties are ordered, star 3 lies exactly on the limit of 6.5 and has a blank colour, and star 4
    // is just beyond it at 6.51. The colour index is a text in this file, while the magnitude is a
    // number.
    s.stars = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","id":27989,"properties":{"mag":0.45,"bv":"1.500"},"geometry":{"type":"Point","coordinates":[88.7929,7.4071]}},
      {"type":"Feature","id":32349,"properties":{"mag":-1.44,"bv":"0.009"},"geometry":{"type":"Point","coordinates":[101.2872,-16.7161]}},
      {"type":"Feature","id":3,"properties":{"mag":6.5,"bv":""},"geometry":{"type":"Point","coordinates":[-0.5,38.8593]}},
      {"type":"Feature","id":4,"properties":{"mag":6.51,"bv":"0.1"},"geometry":{"type":"Point","coordinates":[1.0,1.0]}},
      {"type":"Feature","id":5,"properties":{"mag":0.45,"bv":"-0.2"},"geometry":{"type":"Point","coordinates":[-180,-90]}}
    ]})";
    // Ori has a line that crosses longitude 0. Ser appears twice, once for each half of the
    // constellation, and both halves have to end up in one figure.
    s.lines = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","id":"Ori","properties":{"rank":"1"},"geometry":{"type":"MultiLineString","coordinates":[[[88.79,7.41],[81.28,6.35]],[[-1,2],[1,2],[3,4]]]}},
      {"type":"Feature","id":"Ser","geometry":{"type":"MultiLineString","coordinates":[[[-123.45,15.42],[-124.61,19.67]]]}},
      {"type":"Feature","id":"Ser","geometry":{"type":"MultiLineString","coordinates":[[[-102.41,-15.72],[-95.60,-15.40]]]}}
    ]})";
    s.constellations = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","id":"Ori","properties":{"name":"Orion","rank":"1"},"geometry":{"type":"Point","coordinates":[84,-1]}},
      {"type":"Feature","id":"Ser","properties":{"name":"Serpens Caput","rank":"3"},"geometry":{"type":"Point","coordinates":[-127.5,5]}},
      {"type":"Feature","id":"Ser","properties":{"name":"Serpens Cauda","rank":"3"},"geometry":{"type":"Point","coordinates":[-79.5,3]}}
    ]})";
    // One feature is a MultiPolygon and the other a plain Polygon, as both forms are accepted.
    // Each ring ends with its first point, as GeoJSON requires. The level comes from the id, so
    // "ol2" is level 2.
    s.milkyWay = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","id":"ol2","properties":{},"geometry":{"type":"MultiPolygon","coordinates":[[[[10,0],[20,5],[15,10],[10,0]],[[12,3],[14,4],[13,5],[12,3]]]]}},
      {"type":"Feature","id":"ol5","properties":{},"geometry":{"type":"Polygon","coordinates":[[[-90,-29],[-89,-28],[-91,-27],[-90,-29]]]}}
    ]})";
    // Only the first two entries may give a name. Star 3 has an empty one, star 4 is too faint to
    // be kept, and 99999 is not among the stars.
    s.starNames = R"({
      "27989":{"name":"Betelgeuse","desig":"α"},
      "32349":{"name":"Sirius"},
      "3":{"name":"","desig":"CG"},
      "4":{"name":"Too Faint"},
      "99999":{"name":"Not In Stars"}
    })";
    // The common name is taken from "alt" and the designation from "desig". Here "alt" is a single
    // blank for M40, and the magnitude of M101 is a text, which is accepted like a number.
    s.messier = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","id":"M7","properties":{"name":"M7","desig":"NGC 6475","alt":"Ptolemy´s Cluster","type":"oc","mag":3.3},"geometry":{"type":"Point","coordinates":[-91.55,-34.8167]}},
      {"type":"Feature","id":"M40","properties":{"name":"M40","desig":"","alt":" ","type":"pos","mag":8.4},"geometry":{"type":"Point","coordinates":[-174.9,58.0833]}},
      {"type":"Feature","id":"M101","properties":{"name":"M101","desig":"NGC 5457","alt":"Pinwheel","type":"s","mag":"7.9"},"geometry":{"type":"Point","coordinates":[-149.1,54.35]}}
    ]})";
    return s;
}

TEST(CelestialImport, ConvertsTheFixture) {
    std::string error;
    const std::optional<Catalogue> cat = importCelestial(fixtureSources(), 6.5, error);
    ASSERT_TRUE(cat.has_value()) << error;

    // Kept to magnitude 6.5 inclusive, brightest first, ties by HIP number
    // (5 before 27989); negative longitudes become ra above 180.
    ASSERT_EQ(cat->stars.size(), 4u);
    EXPECT_FLOAT_EQ(cat->stars[0].mag, -1.44f);
    EXPECT_FLOAT_EQ(cat->stars[0].ra, 101.2872f);
    // The source gives -180 for this star, which is the same direction as 180.
    EXPECT_FLOAT_EQ(cat->stars[1].ra, 180.0f);
    EXPECT_FLOAT_EQ(cat->stars[1].bv, -0.2f);
    EXPECT_FLOAT_EQ(cat->stars[2].ra, 88.7929f);
    EXPECT_FLOAT_EQ(cat->stars[2].bv, 1.5f);
    EXPECT_FLOAT_EQ(cat->stars[3].mag, 6.5f);
    // -0.5 + 360 = 359.5.
    EXPECT_FLOAT_EQ(cat->stars[3].ra, 359.5f);
    EXPECT_FLOAT_EQ(cat->stars[3].bv, kDefaultColourIndex);  // blank bv

    // Three features in the source, but two figures, because the two with the id Ser are joined.
    ASSERT_EQ(cat->figures.size(), 2u);
    const ConstellationFigure* ori = cat->figure("Ori");
    ASSERT_NE(ori, nullptr);
    EXPECT_EQ(ori->name, "Orion");
    EXPECT_EQ(ori->rank, 1);
    EXPECT_FLOAT_EQ(ori->labelRa, 84.0f);
    EXPECT_FLOAT_EQ(ori->labelDec, -1.0f);
    ASSERT_EQ(ori->lines.size(), 2u);
    // Whole degrees are exact as floats, also after 360 is added, so the points can be compared
    // for equality. The line keeps its three points and is not split where it crosses 0.
    EXPECT_EQ(ori->lines[1], (SkyPolyline{{359.0f, 2.0f}, {1.0f, 2.0f}, {3.0f, 4.0f}}));

    // The two halves of Serpens: one figure, both lines, the first label.
    const ConstellationFigure* ser = cat->figure("Ser");
    ASSERT_NE(ser, nullptr);
    // Neither source entry has this name: they are called "Serpens Caput" and "Serpens Cauda".
    EXPECT_EQ(ser->name, "Serpens");
    EXPECT_EQ(ser->rank, 3);
    // -127.5 + 360 = 232.5, the label of the first entry. The second entry's label, at 280.5, is
    // not used.
    EXPECT_FLOAT_EQ(ser->labelRa, 232.5f);
    ASSERT_EQ(ser->lines.size(), 2u);
    // The second half's line follows the first half's: -102.41 + 360 = 257.59.
    EXPECT_FLOAT_EQ(ser->lines[1][0].first, 257.59f);

    ASSERT_EQ(cat->milkyWay.size(), 2u);
    EXPECT_EQ(cat->milkyWay[0].level, 2);
    ASSERT_EQ(cat->milkyWay[0].rings.size(), 2u);
    EXPECT_EQ(cat->milkyWay[0].rings[1], (SkyPolyline{{12.0f, 3.0f}, {14.0f, 4.0f}, {13.0f, 5.0f}}));  // closing point dropped
    EXPECT_EQ(cat->milkyWay[1].level, 5);
    EXPECT_EQ(cat->milkyWay[1].rings[0].front(), (SkyPoint{270.0f, -29.0f}));

    // Names of kept stars only, indexed after sorting.
    ASSERT_EQ(cat->starNames.size(), 2u);
    EXPECT_EQ(cat->starNames[0].star, 0u);
    EXPECT_EQ(cat->starNames[0].name, "Sirius");
    // Betelgeuse comes first in the source but third by brightness, after Sirius and star 5. A
    // name linked before sorting would point to Sirius.
    EXPECT_EQ(cat->starNames[1].star, 2u);
    EXPECT_EQ(cat->starNames[1].name, "Betelgeuse");

    // Every Messier object, in the file's order, whatever its magnitude.
    ASSERT_EQ(cat->deepSky.size(), 3u);
    EXPECT_EQ(cat->deepSky[0].id, "M7");
    // The source writes an acute accent in place of the apostrophe, and the import replaces it.
    EXPECT_EQ(cat->deepSky[0].name, "Ptolemy’s Cluster");
    EXPECT_EQ(cat->deepSky[0].designation, "NGC 6475");
    EXPECT_EQ(cat->deepSky[0].type, "oc");
    // -91.55 + 360 = 268.45.
    EXPECT_FLOAT_EQ(cat->deepSky[0].ra, 268.45f);
    EXPECT_FLOAT_EQ(cat->deepSky[0].dec, -34.8167f);
    EXPECT_EQ(cat->deepSky[1].name, "");  // a blank common name
    EXPECT_EQ(cat->deepSky[1].designation, "");
    // Given as the text "7.9" in the source. It is also fainter than the limit of 6.5, which
    // applies to stars only.
    EXPECT_FLOAT_EQ(cat->deepSky[2].mag, 7.9f);

    std::string encodeError;
    // What the import accepts must also fit the catalogue format, or the tool could not write its
    // result.
    EXPECT_TRUE(encodeCatalogue(*cat, encodeError).has_value()) << encodeError;
}

// Replaces one source file with a faulty text and compares the message, which has to name the
// file, the feature and the fault. The whole message is compared, so a change of wording in the
// import has to be repeated here.
TEST(CelestialImport, MalformedDataNamesFileFeatureAndFault) {
    struct Case {
        const char* description;
        // Selects the source to replace; as a member pointer it can be stored in the table and
        // applied to the new set of sources made for each case.
        std::string CelestialSources::*file;
        std::string text;
        // An entry that ends in a blank is compared as a prefix only, since the JSON library's own
        // message follows it.
        const char* expected;  // the whole error
    };
    // Puts a valid star before the feature under test, so the fault lies in feature 1. With only
    // one feature, an index that was always 0 would go unnoticed. The first star has id 1, which
    // the case of a star listed twice repeats.
    auto stars = [](const std::string& feature) {
        return R"({"features":[{"id":1,"properties":{"mag":1,"bv":"0"},"geometry":{"type":"Point","coordinates":[0,0]}},)" +
               feature + "]}";
    };
    // A lines file with one figure, Ori, with the given geometry. The fault is in feature 0.
    auto lines = [](const std::string& geometry) { return R"({"features":[{"id":"Ori","geometry":)" + geometry + "}]}"; };
    auto names = [](const std::string& props) {
        return R"({"features":[{"id":"Ori","properties":)" + props + R"(,"geometry":{"type":"Point","coordinates":[84,-1]}}]})";
    };
    auto mw = [](const std::string& feature) { return R"({"features":[)" + feature + "]}"; };
    // Puts a valid M1 first, as the helper for stars does, so the fault is again in feature 1 and
    // a second M1 is a duplicate.
    auto messier = [](const std::string& feature) {
        return R"({"features":[{"id":"M1","properties":{"type":"snr","mag":8.4},"geometry":{"type":"Point","coordinates":[83.6,22]}},)" +
               feature + "]}";
    };
    // Longitudes in the source run from -180 to 180, so 270 is refused although it would be a
    // valid right ascension. A closed ring needs at least 4 points: three corners and the first
    // one again. Lines and constellations are checked against each other in both directions, so an
    // id found in only one of the two files is a fault.
    const Case cases[] = {
        {"stars not JSON", &CelestialSources::stars, "{\"features\": [", "stars.8.json: not valid JSON: "},
        {"stars without features", &CelestialSources::stars, "{\"type\":\"FeatureCollection\"}",
         "stars.8.json: missing \"features\" array"},
        {"star without mag", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"bv":"0"},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: missing \"mag\""},
        {"star with blank mag", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":" "},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: missing \"mag\""},
        {"star with text bv", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":1,"bv":"blue"},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: \"bv\" is not a number: \"blue\""},
        {"star with absurd mag", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":99},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: \"mag\" 99.000000 outside -30..30"},
        {"star without id", &CelestialSources::stars,
         stars(R"({"properties":{"mag":1},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: missing \"id\""},
        {"star listed twice", &CelestialSources::stars,
         stars(R"({"id":1,"properties":{"mag":2},"geometry":{"type":"Point","coordinates":[0,0]}})"),
         "stars.8.json: feature 1: star 1 listed twice"},
        {"star with a line geometry", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":1},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})"),
         "stars.8.json: feature 1: geometry is not a Point"},
        {"star beyond the pole", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":1},"geometry":{"type":"Point","coordinates":[0,90.5]}})"),
         "stars.8.json: feature 1: latitude 90.500000 outside -90..90"},
        {"star at an hour angle", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":1},"geometry":{"type":"Point","coordinates":[270,0]}})"),
         "stars.8.json: feature 1: longitude 270.000000 outside -180..180"},
        {"star position of one number", &CelestialSources::stars,
         stars(R"({"id":2,"properties":{"mag":1},"geometry":{"type":"Point","coordinates":[5]}})"),
         "stars.8.json: feature 1: position is not [lon, lat]"},
        {"line of one point", &CelestialSources::lines, lines(R"({"type":"MultiLineString","coordinates":[[[0,0]]]})"),
         "constellations.lines.json: feature 0: line 0 has 1 points, needs at least 2"},
        {"line with a bad point", &CelestialSources::lines,
         lines(R"({"type":"MultiLineString","coordinates":[[[0,0],[1,"x"]]]})"),
         "constellations.lines.json: feature 0: line 0 point 1: position is not [lon, lat]"},
        {"figure without a name entry", &CelestialSources::lines,
         R"({"features":[{"id":"Ori","geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]]]}},{"id":"Xyz","geometry":{"type":"MultiLineString","coordinates":[[[0,0],[1,1]]]}}]})",
         "constellations.lines.json: figure \"Xyz\" has no entry in constellations.json"},
        {"name entry without a figure", &CelestialSources::constellations,
         R"({"features":[{"id":"Ori","properties":{"name":"Orion","rank":1},"geometry":{"type":"Point","coordinates":[84,-1]}},{"id":"Abc","properties":{"name":"Abc","rank":1},"geometry":{"type":"Point","coordinates":[0,0]}}]})",
         "constellations.json: \"Abc\" has no line figure in constellations.lines.json"},
        {"constellation without a name", &CelestialSources::constellations, names(R"({"rank":"1"})"),
         "constellations.json: feature 0: missing \"name\""},
        {"constellation of rank 4", &CelestialSources::constellations, names(R"({"name":"Orion","rank":"4"})"),
         "constellations.json: feature 0: \"rank\" is not 1, 2 or 3"},
        {"milky way level not named ol<n>", &CelestialSources::milkyWay,
         mw(R"({"id":"band","geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,0]]]}})"),
         "mw.json: feature 0: \"id\" \"band\" is not a level \"ol<n>\""},
        {"milky way ring not closed", &CelestialSources::milkyWay,
         mw(R"({"id":"ol1","geometry":{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,1]]]}})"),
         "mw.json: feature 0: polygon 0 ring 0 is not closed"},
        {"milky way ring too short", &CelestialSources::milkyWay,
         mw(R"({"id":"ol1","geometry":{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[0,0]]]]}})"),
         "mw.json: feature 0: polygon 0 ring 0 has 3 points, needs at least 4"},
        {"milky way as points", &CelestialSources::milkyWay,
         mw(R"({"id":"ol1","geometry":{"type":"Point","coordinates":[0,0]}})"),
         "mw.json: feature 0: geometry is not a Polygon or MultiPolygon"},
        {"star names as a list", &CelestialSources::starNames, "[]",
         "starnames.json: top level is not an object keyed by HIP number"},
        {"star name keyed by a name", &CelestialSources::starNames, R"({"Vega":{"name":"Vega"}})",
         "starnames.json: star Vega: key is not a HIP number"},
        {"star name not a string", &CelestialSources::starNames, R"({"1":{"name":7}})",
         "starnames.json: star 1: \"name\" is not a string"},
        {"messier object listed twice", &CelestialSources::messier,
         messier(R"({"id":"M1","properties":{"type":"snr","mag":8.4},"geometry":{"type":"Point","coordinates":[83.6,22]}})"),
         "messier.json: feature 1: \"M1\" listed twice"},
        {"messier object without a type", &CelestialSources::messier,
         messier(R"({"id":"M2","properties":{"mag":6.5},"geometry":{"type":"Point","coordinates":[-36.6,-0.8]}})"),
         "messier.json: feature 1: missing \"type\""},
        {"messier object without mag", &CelestialSources::messier,
         messier(R"({"id":"M2","properties":{"type":"gc"},"geometry":{"type":"Point","coordinates":[-36.6,-0.8]}})"),
         "messier.json: feature 1: missing \"mag\""},
        {"messier name not a string", &CelestialSources::messier,
         messier(
             R"({"id":"M2","properties":{"type":"gc","mag":6.5,"alt":3},"geometry":{"type":"Point","coordinates":[-36.6,-0.8]}})"),
         "messier.json: feature 1: \"alt\" is not a string"},
        {"messier object beyond the pole", &CelestialSources::messier,
         messier(R"({"id":"M2","properties":{"type":"gc","mag":6.5},"geometry":{"type":"Point","coordinates":[0,91]}})"),
         "messier.json: feature 1: latitude 91.000000 outside -90..90"},
    };
    for (const Case& c : cases) {
        CelestialSources sources = fixtureSources();
        // The fixture's pair also holds Ser. Replacing just one of the two files would leave Ser
        // without its partner, and that fault could be reported in place of the one under test.
        if (c.file == &CelestialSources::constellations || c.file == &CelestialSources::lines) {
            // Keep the other file of the pair consistent with a lone Orion.
            sources.lines = lines(R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1]]]})");
            sources.constellations = names(R"({"name":"Orion","rank":"1"})");
        }
        // Comes after the pair is set up, because it overwrites one of the two with the faulty
        // text.
        sources.*c.file = c.text;
        std::string error;
        EXPECT_FALSE(importCelestial(sources, 6.5, error).has_value()) << c.description;
        if (std::string(c.expected).back() == ' ')
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.description << ": got " << error;
        else EXPECT_EQ(error, c.expected) << c.description;
    }
}

TEST(CelestialImport, MissingFileIsNamed) {
    std::string error;
    EXPECT_FALSE(catalogue_tool::readCelestialSources("/nonexistent/celestial", error).has_value());
    // The folder itself does not exist, and the message names the first file looked for with its
    // full path.
    EXPECT_EQ(error, "stars.8.json: no such file /nonexistent/celestial/stars.8.json");
}

#ifdef ASTERISM_CELESTIAL_DATA
// The package's real data: the figures the main sky is built on exist, and
// the stars are the naked-eye sky.
TEST(CelestialImport, RealPackageData) {
    std::string error;
    // The macro holds the path of the folder with the package's files. Without it this test is not
    // compiled at all.
    const auto sources = catalogue_tool::readCelestialSources(ASTERISM_CELESTIAL_DATA, error);
    ASSERT_TRUE(sources.has_value()) << error;
    const auto cat = importCelestial(*sources, 6.5, error);
    ASSERT_TRUE(cat.has_value()) << error;

    // Wide bounds, so that a small correction in the data does not fail the test, while a lost
    // limit or a half-read file does.
    EXPECT_GT(cat->stars.size(), 8000u);
    EXPECT_LT(cat->stars.size(), 10000u);
    // Checks that no star is brighter than the one before it. ASSERT ends the test at the first
    // pair out of order, where EXPECT could report thousands.
    for (std::size_t i = 1; i < cat->stars.size(); ++i) ASSERT_LE(cat->stars[i - 1].mag, cat->stars[i].mag);
    // The list runs from bright to faint, so the last star alone shows that the limit was kept.
    EXPECT_LE(cat->stars.back().mag, 6.5f);
    // Sirius is the brightest star of the night sky.
    EXPECT_NEAR(cat->stars[0].mag, -1.44f, 0.01f);
    EXPECT_NEAR(cat->stars[0].ra, 101.29f, 0.05f);
    EXPECT_NEAR(cat->stars[0].dec, -16.72f, 0.05f);

    // The number of constellations in the standard division of the sky. Serpens counts once
    // although the data lists it in two parts.
    EXPECT_EQ(cat->figures.size(), 88u);
    struct Expected {
        const char* id;
        const char* name;
        // The least number of points summed over all lines of the figure. A point where two lines
        // meet counts once for each of them.
        std::size_t minLinePoints;
    };
    for (const Expected& e : {Expected{"Ori", "Orion", 10}, Expected{"UMa", "Ursa Major", 7}, Expected{"Cas", "Cassiopeia", 5},
                              Expected{"Ser", "Serpens", 10}, Expected{"Cru", "Crux", 4}}) {
        const ConstellationFigure* f = cat->figure(e.id);
        // ASSERT, because the pointer is dereferenced next.
        ASSERT_NE(f, nullptr) << e.id;
        EXPECT_EQ(f->name, e.name);
        std::size_t points = 0;
        for (const SkyPolyline& l : f->lines) points += l.size();
        EXPECT_GE(points, e.minLinePoints) << e.id;
    }
    // Orion's figure runs through Betelgeuse.
    bool throughBetelgeuse = false;
    // A point of the figure counts as the star when it is within 0.05 degrees in both coordinates,
    // since the line file has its own, rounded positions.
    for (const SkyPolyline& l : cat->figure("Ori")->lines)
        for (const SkyPoint& p : l)
            throughBetelgeuse |= raDistance(p.first, 88.79f) < 0.05f && std::fabs(p.second - 7.41f) < 0.05f;
    EXPECT_TRUE(throughBetelgeuse);

    ASSERT_EQ(cat->milkyWay.size(), 5u);
    // One polygon for each level from 1 to 5, in ascending order.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(cat->milkyWay[i].level, static_cast<int>(i) + 1);

    // Follows the index from the name to the star and checks the position there. Looking for the
    // name alone would not notice names that are linked to a neighbouring star.
    bool betelgeuseNamed = false;
    for (const StarName& n : cat->starNames)
        betelgeuseNamed |= n.name == "Betelgeuse" && std::fabs(cat->stars[n.star].ra - 88.79f) < 0.05f;
    EXPECT_TRUE(betelgeuseNamed);

    // The 110 Messier objects, Andromeda among them.
    ASSERT_EQ(cat->deepSky.size(), 110u);
    EXPECT_EQ(cat->deepSky[0].id, "M1");
    const auto m31 = std::find_if(cat->deepSky.begin(), cat->deepSky.end(), [](const DeepSkyObject& o) { return o.id == "M31"; });
    // Must hold before the iterator is dereferenced below.
    ASSERT_NE(m31, cat->deepSky.end());
    EXPECT_EQ(m31->name, "Andromeda");
    EXPECT_NEAR(m31->ra, 10.68f, 0.01f);
    EXPECT_NEAR(m31->dec, 41.27f, 0.01f);

    // Shows that the real data stays within the limits of the format, such as field sizes and
    // unique ids, and that the reader accepts the result.
    const auto bytes = encodeCatalogue(*cat, error);
    ASSERT_TRUE(bytes.has_value()) << error;
    EXPECT_TRUE(parseCatalogue(*bytes, error).has_value()) << error;
}
#endif

}  // namespace
}  // namespace asterism
