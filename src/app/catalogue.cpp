/*
 * Converts a star catalogue between its packed binary form and floats in memory, and turns a sky
 * position into a direction vector. On the way in, CatalogueParser::step() runs one section
 * function from kSections per call; they share a State whose Reader keeps its place between calls,
 * so the sections depend on running in table order. parseCatalogue() drives the same steps to the
 * end. On the way out, encodeCatalogue() checks and quantises the values and appends them through
 * Writer. The two directions must agree field by field, so a change to a read needs the matching
 * change to the write.
 */
#include "app/catalogue.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <set>

namespace asterism {

namespace {

constexpr char kMagic[4] = {'A', 'S', 'T', 'C'};
constexpr std::size_t kHeaderSize = 8;

// One angle unit, in degrees: a full turn is 65536 units.
constexpr double kDegreesPerUnit = 360.0 / 65536.0;
constexpr std::int32_t kQuarterTurn = 16384;  // 90 degrees in units

// Stored in an int16, so this scale limits mag to -327.68..327.67; the next one limits bv to
// -32.768..32.767.
constexpr double kMagScale = 100.0;  // mag stored in hundredths
constexpr double kBvScale = 1000.0;  // bv stored in thousandths

// Smallest encodings, used to reject a count that cannot fit in what is left
// before anything is allocated for it.
constexpr std::size_t kStarRecordSize = 8;
// These sizes are lower bounds. One set too low still works and merely rejects a bad count later,
// but one set too high would refuse valid files, so lower them if a record ever shrinks.
constexpr std::size_t kMinFigureSize = 2 + 1 + 1 + 4 + 1;       // id "x", empty name, rank, label, 0 lines
constexpr std::size_t kMinPolygonSize = 1 + 1;                  // level, 0 rings
constexpr std::size_t kMinNameSize = 1 + 1;                     // index, empty name
constexpr std::size_t kMinDeepSkySize = 2 + 1 + 1 + 2 + 4 + 2;  // id "x", empty name and designation, type "x", position, mag
constexpr std::size_t kMinRunSize = 1 + 4;                      // count 1, first position
constexpr std::size_t kMinStepSize = 2;                         // two one-byte varuints

std::string describe(std::string_view what, std::size_t index) { return std::string(what) + " " + std::to_string(index); }

// ---- reading ---------------------------------------------------------------

// Sequential little-endian reader over a byte span. Every read checks the
// bounds first; after a failure the reader stays failed and problem() says why.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Cannot wrap below zero, because pos_ moves forward only after a bounds check and so stays at
    // or below the span's size.
    std::size_t remaining() const { return bytes_.size() - pos_; }
    const std::string& problem() const { return problem_; }

    bool u8(std::uint8_t& out) {
        if (!need(1)) return false;
        out = bytes_[pos_++];
        return true;
    }

    bool u16(std::uint16_t& out) {
        if (!need(2)) return false;
        // Low byte first, whatever the host's byte order: bytes 34 12 (hex) give 0x1234.
        out = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }

    bool i16(std::int16_t& out) {
        std::uint16_t raw = 0;
        if (!u16(raw)) return false;
        out = static_cast<std::int16_t>(raw);
        return true;
    }

    // Gathers 7 bits per byte, lowest group first: bytes AC 02 (hex) give 44 + (2 << 7) = 300.
    // Five groups hold 35 bits, so the sum is built in 64 bits and checked against 32 before it is
    // narrowed. Bytes read before a failure stay consumed.
    bool varuint(std::uint32_t& out) {
        std::uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            std::uint8_t byte = 0;
            if (!u8(byte)) return false;
            value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0) {
                if (value > std::numeric_limits<std::uint32_t>::max()) return fail("varuint exceeds 32 bits");
                out = static_cast<std::uint32_t>(value);
                return true;
            }
        }
        return fail("varuint longer than 5 bytes");
    }

    bool zigzag(std::int64_t& out) {
        std::uint32_t raw = 0;
        if (!varuint(raw)) return false;
        // The low bit holds the sign and the rest the magnitude: raw 4 gives 2, and raw 3 gives 1
        // ^ -1 = -2. Working in 64 bits leaves room for every 32-bit raw value.
        out = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
        return true;
    }

    bool string(std::string& out) {
        std::uint32_t length = 0;
        if (!varuint(length)) return false;
        // Comparing with the bytes left, rather than adding length to pos_, keeps a huge length
        // from overflowing the sum, and refuses it before the string allocates anything.
        if (length > remaining())
            return fail("string length " + std::to_string(length) + " exceeds the " + std::to_string(remaining()) +
                        " bytes left");
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return true;
    }

    // Reads a count and checks that that many items of at least minSize bytes
    // each can still follow.
    bool count(std::uint32_t& out, std::size_t minSize, std::string_view what) {
        if (!varuint(out)) return false;
        // The product is taken in 64 bits so that a large count cannot wrap round and pass. With
        // 100 bytes left and 8-byte stars, 12 is accepted (96) and 13 refused (104). Callers
        // resize their vectors straight after this, so it also ties the allocation to the size of
        // the input.
        if (static_cast<std::uint64_t>(out) * minSize > remaining())
            return fail(std::string(what) + " count " + std::to_string(out) + " does not fit in the " +
                        std::to_string(remaining()) + " bytes left");
        return true;
    }

    // Keeps the first reason and ignores later ones, and returns false so that a read can end with
    // "return fail(...)". The reads test the bytes left, not problem_, so a caller must stop at
    // the first false.
    bool fail(std::string why) {
        if (problem_.empty()) problem_ = std::move(why);
        return false;
    }

private:
    bool need(std::size_t n) {
        if (remaining() < n) return fail("truncated");
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::string problem_;
};

// One unit is exactly 45/8192 degree, and 65535 * 45 is below 2^24, so a float holds each unit
// value without rounding. That lets the encoder recover the same unit from a parsed angle.
float raFromUnits(std::int64_t units) { return static_cast<float>(static_cast<double>(units) * kDegreesPerUnit); }

// An int16 reaches well past a quarter turn (20000 units would be about 110 degrees), so the type
// alone does not keep dec in range. The argument is 64 bits wide because readRun() passes a
// running sum.
bool checkDecUnits(Reader& in, std::int64_t units) {
    if (units < -kQuarterTurn || units > kQuarterTurn)
        return in.fail("dec " + std::to_string(units) + " units outside -90..90 degrees");
    return true;
}

bool readPosition(Reader& in, std::uint16_t& ra, std::int16_t& dec) {
    // The && chain fixes the order of the reads, ra before dec, and stops at the first failure.
    return in.u16(ra) && in.i16(dec) && checkDecUnits(in, dec);
}

// Rebuilds a polyline from its first position and the steps that follow, summing in whole units so
// that no rounding error builds up along the run. On failure the run may be left partly filled;
// the section functions then give up the whole parse.
bool readRun(Reader& in, SkyPolyline& run) {
    std::uint32_t n = 0;
    if (!in.varuint(n)) return false;
    if (n == 0) return in.fail("point run of 0 points");
    // The count byte is already consumed, hence kMinRunSize - 1: what must follow is 4 bytes of
    // position and at least 2 per further point. For n = 3 that is 4 + 2 * 2 = 8 bytes. n is at
    // least 1 here, so n - 1 does not wrap. This guards the reserve() below.
    if (kMinRunSize - 1 + static_cast<std::uint64_t>(n - 1) * kMinStepSize > in.remaining())
        return in.fail("point count " + std::to_string(n) + " does not fit in the " + std::to_string(in.remaining()) +
                       " bytes left");
    std::uint16_t ra0 = 0;
    std::int16_t dec0 = 0;
    if (!readPosition(in, ra0, dec0)) return false;
    std::int64_t ra = ra0;
    std::int64_t dec = dec0;
    run.clear();
    run.reserve(n);
    run.emplace_back(raFromUnits(ra), static_cast<float>(static_cast<double>(dec) * kDegreesPerUnit));
    for (std::uint32_t i = 1; i < n; ++i) {
        std::int64_t dra = 0;
        std::int64_t ddec = 0;
        if (!in.zigzag(dra) || !in.zigzag(ddec)) return false;
        // The % of a negative number is negative in C++, so 65536 is added and the remainder taken
        // again. From 65530 a step of 10 gives 4; from 2 a step of -5 gives -3, then 65533.
        ra = ((ra + dra) % 65536 + 65536) % 65536;
        dec += ddec;
        // Checked after each step, not just at the end: dec does not wrap like ra, and a run may
        // not leave the range and come back.
        if (!checkDecUnits(in, dec)) return false;
        run.emplace_back(raFromUnits(ra), static_cast<float>(static_cast<double>(dec) * kDegreesPerUnit));
    }
    return true;
}

// For failures the reader itself recorded. Checks made outside the reader, such as a duplicate id,
// leave problem() empty and build their own message.
std::string parseError(const std::string& where, const Reader& in) { return "parseCatalogue(): " + where + ": " + in.problem(); }

// ---- writing ---------------------------------------------------------------

class Writer {
public:
    // Appends to a vector owned by the caller, which must outlive the Writer. Nothing is
    // range-checked here, so values have to be checked before they are passed in.
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v & 0xff));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void varuint(std::uint32_t v) {
        // Sends the low 7 bits first, with the high bit set while more follow: 300 becomes AC 02
        // (hex). Zero skips the loop and still takes one byte.
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>((v & 0x7f) | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void zigzag(std::int32_t v) {
        // v >> 31 is all ones for a negative v and zero otherwise, so the xor flips the doubled
        // value just for negatives: -2 becomes 3 and 2 becomes 4. Small steps either way thus stay
        // short as varuints. The shift left is done unsigned to avoid signed overflow.
        varuint(static_cast<std::uint32_t>((static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31)));
    }
    void string(std::string_view s) {
        varuint(static_cast<std::uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }

private:
    std::vector<std::uint8_t>& out_;
};

// A position as it is stored: ra covers the full turn in 0..65535, dec runs over -16384..16384.
struct Units {
    std::uint16_t ra = 0;
    std::int16_t dec = 0;
};

// Quantises a position; false (with why) when it is not representable.
bool quantise(float raDeg, float decDeg, Units& out, std::string& why) {
    if (!std::isfinite(raDeg) || !std::isfinite(decDeg)) {
        why = "position is not finite";
        return false;
    }
    if (decDeg < -90.0f || decDeg > 90.0f) {
        why = "dec " + std::to_string(decDeg) + " outside -90..90";
        return false;
    }
    const long raUnits = std::lround(static_cast<double>(raDeg) / kDegreesPerUnit);
    // Wrapping comes after rounding, since an angle just under a full turn can round up to it:
    // 359.999 degrees gives 65536 units, which becomes 0. A negative angle works too: -90 gives
    // -16384, then 49152, which is 270 degrees.
    out.ra = static_cast<std::uint16_t>(((raUnits % 65536) + 65536) % 65536);
    out.dec = static_cast<std::int16_t>(std::lround(static_cast<double>(decDeg) / kDegreesPerUnit));
    return true;
}

// Returns false without a reason, so the caller words the message with the field's name. With
// scale 100, -1.46 is stored as -146.
bool quantiseScalar(float value, double scale, std::int16_t& out) {
    if (!std::isfinite(value)) return false;
    const double scaled = std::round(static_cast<double>(value) * scale);
    // Compared as a double before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (scaled < std::numeric_limits<std::int16_t>::min() || scaled > std::numeric_limits<std::int16_t>::max()) return false;
    out = static_cast<std::int16_t>(scaled);
    return true;
}

// The inverse of readRun(). Points are written as they are checked, so a failure leaves part of a
// run in the output; encodeCatalogue() then returns no bytes at all.
bool writeRun(Writer& out, const SkyPolyline& run, std::string& why) {
    if (run.empty()) {
        why = "empty polyline";
        return false;
    }
    out.varuint(static_cast<std::uint32_t>(run.size()));
    Units prev;
    for (std::size_t i = 0; i < run.size(); ++i) {
        Units cur;
        if (!quantise(run[i].first, run[i].second, cur, why)) {
            why = "point " + std::to_string(i) + ": " + why;
            return false;
        }
        if (i == 0) {
            out.u16(cur.ra);
            out.i16(cur.dec);
        } else {
            // The shorter way round: a run crossing ra = 0 takes a small step.
            std::int32_t dra = static_cast<std::int32_t>(cur.ra) - prev.ra;
            // Brings the step into -32768..32767. From 65530 to 4 the plain difference is -65526,
            // which becomes 10, the step that readRun() adds and wraps back to 4.
            if (dra > 32767) dra -= 65536;
            if (dra < -32768) dra += 65536;
            out.zigzag(dra);
            out.zigzag(static_cast<std::int32_t>(cur.dec) - prev.dec);
        }
        prev = cur;
    }
    return true;
}

}  // namespace

const ConstellationFigure* Catalogue::figure(std::string_view id) const {
    // The result points into the figures vector, so it is good only until that vector is changed
    // or destroyed. Ids are compared exactly, including case.
    for (const ConstellationFigure& f : figures)
        if (f.id == id) return &f;
    return nullptr;
}

// ---- the parser, a section at a time ----

struct CatalogueParser::State {
    // A view of the caller's buffer, not a copy.
    std::span<const std::uint8_t> bytes;
    // Empty until readStars() has checked the magic. The later sections dereference it without a
    // test, relying on readStars() having succeeded first.
    std::optional<Reader> in;
    // Kept from the header because readNamesAndDeepSky(), three steps later, needs it to know
    // whether deep-sky objects follow.
    std::uint16_t version = 0;
    Catalogue cat;
    // Index into kSections of the next section to read; it advances only on success.
    int section = 0;
    bool failed = false;
    std::string error;
};

namespace {

using State = CatalogueParser::State;

// The header and the stars.
bool readStars(State& s, std::string& error) {
    const std::span<const std::uint8_t> bytes = s.bytes;
    // With 8 bytes assured, the two u16 reads of version and flags below cannot fail, which is why
    // their results are not tested.
    if (bytes.size() < kHeaderSize) {
        error = "parseCatalogue(): truncated header: " + std::to_string(bytes.size()) + " bytes, need " +
                std::to_string(kHeaderSize);
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(kMagic[i])) {
            error = "parseCatalogue(): bad magic: not a catalogue file";
            return false;
        }
    }
    // Starts just past the magic, so that the version is the first thing read.
    s.in.emplace(bytes.subspan(4));
    Reader& in = *s.in;
    std::uint16_t& version = s.version;
    std::uint16_t flags = 0;
    in.u16(version);
    in.u16(flags);
    // Accepts exactly 1 and the current version. If kCatalogueVersion were raised to 3, version 2
    // would be refused unless it were added here.
    if (version != 1 && version != kCatalogueVersion) {
        error = "parseCatalogue(): unsupported version " + std::to_string(version) + " (this reader reads 1 to " +
                std::to_string(kCatalogueVersion) + ")";
        return false;
    }
    if (flags != 0) {
        error = "parseCatalogue(): unknown flags " + std::to_string(flags);
        return false;
    }

    Catalogue& cat = s.cat;

    std::uint32_t starCount = 0;
    if (!in.count(starCount, kStarRecordSize, "star")) {
        error = parseError("stars", in);
        return false;
    }
    cat.stars.resize(starCount);
    for (std::uint32_t i = 0; i < starCount; ++i) {
        std::uint16_t ra = 0;
        std::int16_t dec = 0;
        std::int16_t mag = 0;
        std::int16_t bv = 0;
        if (!readPosition(in, ra, dec) || !in.i16(mag) || !in.i16(bv)) {
            error = parseError(describe("star", i), in);
            return false;
        }
        // Stars keep their order in the file, since the star names refer to them by index.
        cat.stars[i] = CatalogueStar{raFromUnits(ra), static_cast<float>(dec * kDegreesPerUnit),
                                     static_cast<float>(mag / kMagScale), static_cast<float>(bv / kBvScale)};
    }

    return true;
}

bool readFigures(State& s, std::string& error) {
    Reader& in = *s.in;
    Catalogue& cat = s.cat;
    std::uint32_t figureCount = 0;
    if (!in.count(figureCount, kMinFigureSize, "figure")) {
        error = parseError("figures", in);
        return false;
    }
    cat.figures.resize(figureCount);
    // Holds the ids seen so far in this section, to find duplicates without comparing each pair.
    std::set<std::string, std::less<>> ids;
    for (std::uint32_t i = 0; i < figureCount; ++i) {
        ConstellationFigure& f = cat.figures[i];
        // The item's name, put together only for an error message.
        const auto where = [&] { return describe("figure", i); };
        std::uint8_t rank = 0;
        std::uint16_t ra = 0;
        std::int16_t dec = 0;
        std::uint32_t lineCount = 0;
        // The reads run left to right in the order of the file layout and stop at the first
        // failure; encodeCatalogue() writes the fields in the same order.
        if (!in.string(f.id) || !in.string(f.name) || !in.u8(rank) || !readPosition(in, ra, dec) ||
            !in.count(lineCount, kMinRunSize, "line")) {
            error = parseError(where(), in);
            return false;
        }
        // insert() reports false in second when the id is already there. The empty test comes
        // first, so an empty id gets its own message.
        if (f.id.empty() || !ids.insert(f.id).second) {
            error = "parseCatalogue(): " + where() + ": " + (f.id.empty() ? "empty id" : "duplicate id \"" + f.id + "\"");
            return false;
        }
        f.rank = rank;
        f.labelRa = raFromUnits(ra);
        f.labelDec = static_cast<float>(dec * kDegreesPerUnit);
        f.lines.resize(lineCount);
        for (std::uint32_t l = 0; l < lineCount; ++l) {
            if (!readRun(in, f.lines[l])) {
                error = parseError(where() + " (\"" + f.id + "\") " + describe("line", l), in);
                return false;
            }
        }
    }

    return true;
}

bool readMilkyWay(State& s, std::string& error) {
    Reader& in = *s.in;
    Catalogue& cat = s.cat;
    std::uint32_t polygonCount = 0;
    if (!in.count(polygonCount, kMinPolygonSize, "milky way polygon")) {
        error = parseError("milky way", in);
        return false;
    }
    cat.milkyWay.resize(polygonCount);
    for (std::uint32_t i = 0; i < polygonCount; ++i) {
        MilkyWayPolygon& p = cat.milkyWay[i];
        const auto where = [&] { return describe("milky way polygon", i); };
        std::uint8_t level = 0;
        std::uint32_t ringCount = 0;
        // Any level byte and a ring count of 0 are accepted here; a ring that is present needs at
        // least one point, which readRun() enforces.
        if (!in.u8(level) || !in.count(ringCount, kMinRunSize, "ring")) {
            error = parseError(where(), in);
            return false;
        }
        p.level = level;
        p.rings.resize(ringCount);
        for (std::uint32_t r = 0; r < ringCount; ++r) {
            if (!readRun(in, p.rings[r])) {
                error = parseError(where() + " " + describe("ring", r), in);
                return false;
            }
        }
    }

    return true;
}

// The star names, the deep-sky objects, and nothing after them.
bool readNamesAndDeepSky(State& s, std::string& error) {
    Reader& in = *s.in;
    Catalogue& cat = s.cat;
    const std::uint16_t version = s.version;
    std::uint32_t nameCount = 0;
    if (!in.count(nameCount, kMinNameSize, "star name")) {
        error = parseError("star names", in);
        return false;
    }
    cat.starNames.resize(nameCount);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        StarName& n = cat.starNames[i];
        const auto where = [&] { return describe("star name", i); };
        if (!in.varuint(n.star) || !in.string(n.name)) {
            error = parseError(where(), in);
            return false;
        }
        // Relies on the stars having been read by an earlier section. After this check a name's
        // index can be used on cat.stars directly.
        if (n.star >= cat.stars.size()) {
            error = "parseCatalogue(): " + where() + ": star index " + std::to_string(n.star) + " beyond the " +
                    std::to_string(cat.stars.size()) + " stars";
            return false;
        }
        // Strictly ascending also means at most one name per star: index 5 followed by 5 is
        // refused just like 5 followed by 4.
        if (i > 0 && n.star <= cat.starNames[i - 1].star) {
            error = "parseCatalogue(): " + where() + ": star index " + std::to_string(n.star) +
                    " not after the previous name's " + std::to_string(cat.starNames[i - 1].star);
            return false;
        }
    }

    // A version 1 file ends after the star names, so deepSky simply stays empty.
    if (version >= 2) {
        std::uint32_t objectCount = 0;
        if (!in.count(objectCount, kMinDeepSkySize, "deep-sky object")) {
            error = parseError("deep-sky objects", in);
            return false;
        }
        cat.deepSky.resize(objectCount);
        std::set<std::string, std::less<>> ids;
        for (std::uint32_t i = 0; i < objectCount; ++i) {
            DeepSkyObject& o = cat.deepSky[i];
            const auto where = [&] { return describe("deep-sky object", i); };
            std::uint16_t ra = 0;
            std::int16_t dec = 0;
            std::int16_t mag = 0;
            if (!in.string(o.id) || !in.string(o.name) || !in.string(o.designation) || !in.string(o.type) ||
                !readPosition(in, ra, dec) || !in.i16(mag)) {
                error = parseError(where(), in);
                return false;
            }
            if (o.id.empty() || !ids.insert(o.id).second) {
                error = "parseCatalogue(): " + where() + ": " + (o.id.empty() ? "empty id" : "duplicate id \"" + o.id + "\"");
                return false;
            }
            // The type is required, while an empty name or designation is let through.
            if (o.type.empty()) {
                error = "parseCatalogue(): " + where() + " (\"" + o.id + "\"): empty type";
                return false;
            }
            o.ra = raFromUnits(ra);
            o.dec = static_cast<float>(dec * kDegreesPerUnit);
            o.mag = static_cast<float>(mag / kMagScale);
        }
    }

    // Whichever version was read, the last section must end exactly at the end of the buffer.
    if (in.remaining() != 0) {
        error = "parseCatalogue(): " + std::to_string(in.remaining()) + " trailing bytes after the " +
                (version >= 2 ? "deep-sky objects" : "star names");
        return false;
    }
    return true;
}

// Listed in file order, as each function begins where the one before left the reader. step() and
// done() both go by this table, so a new section is added here.
constexpr bool (*kSections[])(State&, std::string&) = {readStars, readFigures, readMilkyWay, readNamesAndDeepSky};

}  // namespace

// Nothing is read yet; even an empty buffer is reported only by the first step().
CatalogueParser::CatalogueParser(std::span<const std::uint8_t> bytes) : s_(std::make_unique<State>()) { s_->bytes = bytes; }

// Defined here, where State is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
CatalogueParser::~CatalogueParser() = default;

// False means either finished or failed, so the caller must ask failed() afterwards. Further calls
// after either do nothing and return false again.
bool CatalogueParser::step() {
    if (s_->failed || done()) return false;
    if (!kSections[s_->section](*s_, s_->error)) {
        s_->failed = true;
        return false;
    }
    ++s_->section;
    return !done();
}

bool CatalogueParser::done() const { return !s_->failed && s_->section == int(std::size(kSections)); }

bool CatalogueParser::failed() const { return s_->failed; }

const std::string& CatalogueParser::error() const { return s_->error; }

// Moves the catalogue out of the parser, so it is meant to be called once. It does not test done()
// itself.
Catalogue CatalogueParser::take() { return std::move(s_->cat); }

std::optional<Catalogue> parseCatalogue(std::span<const std::uint8_t> bytes, std::string& error) {
    CatalogueParser parser(bytes);
    // Ends on success and on failure alike; the test below tells them apart. On success the
    // caller's error string is left untouched.
    while (parser.step()) {}
    if (parser.failed()) {
        error = parser.error();
        return std::nullopt;
    }
    return parser.take();
}

// Writes the current version whatever the catalogue came from: a version 1 file, parsed and
// encoded again, gets a version 2 header and a deep-sky count of 0. The checks mirror those of the
// parser.
std::optional<std::vector<std::uint8_t>> encodeCatalogue(const Catalogue& cat, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // Only an estimate to save reallocations: exact for the header and star records, with 64 KiB
    // of headroom for the rest. The vector still grows if that is not enough.
    bytes.reserve(kHeaderSize + cat.stars.size() * kStarRecordSize + 64 * 1024);
    Writer out(bytes);
    for (char c : kMagic) out.u8(static_cast<std::uint8_t>(c));
    out.u16(kCatalogueVersion);
    out.u16(0);

    // Returns nullopt so that a failed check can be a single return statement. The bytes written
    // so far are dropped with the local vector.
    auto fail = [&error](const std::string& where, const std::string& why) {
        error = "encodeCatalogue(): " + where + ": " + why;
        return std::nullopt;
    };
    std::string why;

    out.varuint(static_cast<std::uint32_t>(cat.stars.size()));
    for (std::size_t i = 0; i < cat.stars.size(); ++i) {
        const CatalogueStar& s = cat.stars[i];
        Units pos;
        std::int16_t mag = 0;
        std::int16_t bv = 0;
        if (!quantise(s.ra, s.dec, pos, why)) return fail(describe("star", i), why);
        if (!quantiseScalar(s.mag, kMagScale, mag))
            return fail(describe("star", i), "mag " + std::to_string(s.mag) + " not representable");
        if (!quantiseScalar(s.bv, kBvScale, bv))
            return fail(describe("star", i), "bv " + std::to_string(s.bv) + " not representable");
        out.u16(pos.ra);
        out.i16(pos.dec);
        out.i16(mag);
        out.i16(bv);
    }

    out.varuint(static_cast<std::uint32_t>(cat.figures.size()));
    std::set<std::string, std::less<>> ids;
    for (std::size_t i = 0; i < cat.figures.size(); ++i) {
        const ConstellationFigure& f = cat.figures[i];
        const std::string where = describe("figure", i);
        if (f.id.empty()) return fail(where, "empty id");
        if (!ids.insert(f.id).second) return fail(where, "duplicate id \"" + f.id + "\"");
        // rank is an int in memory but one byte in the file; without this check the cast below
        // would silently turn 256 into 0.
        if (f.rank < 0 || f.rank > 255) return fail(where, "rank " + std::to_string(f.rank) + " outside 0..255");
        Units label;
        if (!quantise(f.labelRa, f.labelDec, label, why)) return fail(where + " label", why);
        out.string(f.id);
        out.string(f.name);
        out.u8(static_cast<std::uint8_t>(f.rank));
        out.u16(label.ra);
        out.i16(label.dec);
        out.varuint(static_cast<std::uint32_t>(f.lines.size()));
        for (std::size_t l = 0; l < f.lines.size(); ++l)
            if (!writeRun(out, f.lines[l], why)) return fail(where + " (\"" + f.id + "\") " + describe("line", l), why);
    }

    out.varuint(static_cast<std::uint32_t>(cat.milkyWay.size()));
    for (std::size_t i = 0; i < cat.milkyWay.size(); ++i) {
        const MilkyWayPolygon& p = cat.milkyWay[i];
        const std::string where = describe("milky way polygon", i);
        if (p.level < 0 || p.level > 255) return fail(where, "level " + std::to_string(p.level) + " outside 0..255");
        out.u8(static_cast<std::uint8_t>(p.level));
        out.varuint(static_cast<std::uint32_t>(p.rings.size()));
        for (std::size_t r = 0; r < p.rings.size(); ++r)
            if (!writeRun(out, p.rings[r], why)) return fail(where + " " + describe("ring", r), why);
    }

    out.varuint(static_cast<std::uint32_t>(cat.starNames.size()));
    for (std::size_t i = 0; i < cat.starNames.size(); ++i) {
        const StarName& n = cat.starNames[i];
        const std::string where = describe("star name", i);
        // This and the next check apply the parser's rules for star names, so that an index the
        // parser would refuse is caught before it is written.
        if (n.star >= cat.stars.size())
            return fail(where,
                        "star index " + std::to_string(n.star) + " beyond the " + std::to_string(cat.stars.size()) + " stars");
        if (i > 0 && n.star <= cat.starNames[i - 1].star)
            return fail(where, "star index " + std::to_string(n.star) + " not after the previous name's " +
                                   std::to_string(cat.starNames[i - 1].star));
        out.varuint(n.star);
        out.string(n.name);
    }

    out.varuint(static_cast<std::uint32_t>(cat.deepSky.size()));
    // Separate from the figure ids, so a figure and a deep-sky object may share an id, as in the
    // parser.
    std::set<std::string, std::less<>> deepIds;
    for (std::size_t i = 0; i < cat.deepSky.size(); ++i) {
        const DeepSkyObject& o = cat.deepSky[i];
        const std::string where = describe("deep-sky object", i);
        if (o.id.empty()) return fail(where, "empty id");
        if (!deepIds.insert(o.id).second) return fail(where, "duplicate id \"" + o.id + "\"");
        if (o.type.empty()) return fail(where + " (\"" + o.id + "\")", "empty type");
        Units pos;
        std::int16_t mag = 0;
        if (!quantise(o.ra, o.dec, pos, why)) return fail(where + " (\"" + o.id + "\")", why);
        if (!quantiseScalar(o.mag, kMagScale, mag)) return fail(where, "mag " + std::to_string(o.mag) + " not representable");
        out.string(o.id);
        out.string(o.name);
        out.string(o.designation);
        out.string(o.type);
        out.u16(pos.ra);
        out.i16(pos.dec);
        out.i16(mag);
    }
    return bytes;
}

// The result has length 1 up to float rounding without being normalised, as the squares of x and z
// add up to cos(dec) squared. For ra = 90, dec = 30 it is about (-0.866, 0.5, 0). ra need not be
// wrapped first, since sine and cosine repeat every turn.
std::array<float, 3> skyDirection(float raDeg, float decDeg) {
    // The project's degrees-to-radians factor, as for every orientation.
    constexpr float kDegToRad = 0.017453292f;
    const float ra = raDeg * kDegToRad;
    const float dec = decDeg * kDegToRad;
    const float c = std::cos(dec);
    return {-c * std::sin(ra), std::sin(dec), c * std::cos(ra)};
}

}  // namespace asterism
