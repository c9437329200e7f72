// The XML kind exactly as the writer lays it out, read in one pass without building a tree.
// Anything else, however small the difference, is left to the general reader, which reports
// what is wrong; what this pass accepts it reads to the same result.
#include <cmath>
#include <cstring>

#include "ReaderInternal.h"

namespace tessary::detail {

namespace {

// Powers of ten up to 10^22 are exact as doubles (5^22 is below 2^53) and 10^23 is not, so real
// can multiply or divide by an entry with a single rounding. Its limit of 22 on the scale is also
// the bound of this table.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) {
    // Characters below '0' wrap round to large unsigned values, so one comparison rules out both
    // sides.
    return static_cast<unsigned char>(c - '0') < 10;
}

// Eight text bytes at once, in file order from the lowest byte up.
std::uint64_t eightBytes(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Keeps the machine's byte order: literal loads both sides this way and asks just whether they
// differ.
inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many of the eight bytes, from the first, are decimal digits.
inline __attribute__((always_inline)) int digitRun(std::uint64_t v) {
    // Adding 0x46 sets the top bit of a byte just above '9', subtracting 0x30 that of one below
    // '0'. Digits cause no carry or borrow into the next byte, so the lowest marked byte is the
    // first non-digit, whatever the marks above it say. In "12.5" the '.' sets bit 23, and 23 / 8
    // gives 2.
    const std::uint64_t notDigit =
        ((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u;
    return notDigit == 0 ? 8 : __builtin_ctzll(notDigit) / 8;
}

// The value of the first n (1 to 8) digits of v.
inline __attribute__((always_inline)) std::uint32_t digitsValue(std::uint64_t v, int n) {
    const int shift = 8 * (8 - n);
    // The left shift drops what follows the digits and moves them to the end, so "125" becomes
    // "00000125". With n = 8 the right shift would be by 64, which is undefined, hence the test; n
    // = 0 would do the same to the left shift, so callers rule it out.
    if (shift != 0) {
        v = (v << shift) | (0x3030303030303030u >> (64 - shift));  // '0's in front
    }
    // Neighbours are joined in three steps, the earlier one weighted by 10, then 100, then 10000:
    // 2561 is 10 * 256 + 1, and the other factors are built alike. "00000125" becomes the pairs 0,
    // 0, 1, 25, then 0, 125, then 125.
    v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return static_cast<std::uint32_t>(((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32);
}

constexpr std::uint64_t kPowersOfTenInt[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};

// A cursor over bytes it does not own, which must outlive it. When literal or count returns false
// the cursor has not moved, so another text can be tried at the same place; after a false from
// real or text it may have moved, and the caller has to give up.
class Scanner {
  public:
    Scanner(const unsigned char* data, std::size_t size)
        : p_(reinterpret_cast<const char*>(data)), end_(p_ + size) {}

    // Inlined, so that each comparison is a few loads of a known length against constants.
    template <std::size_t N>
    __attribute__((always_inline)) bool literal(const char (&text)[N]) {
        constexpr std::size_t n = N - 1;
        if (static_cast<std::size_t>(end_ - p_) < n) {
            return false;
        }
        std::uint64_t diff = 0;
        if constexpr (n >= 8) {
            // The length check above keeps these loads in bounds. The last load ends exactly at
            // the end of the text and may overlap the one before: for the 11 characters of
            // "\t\t<texture>" the loop compares bytes 0 to 7 and the last load bytes 3 to 10.
            for (std::size_t k = 0; k + 8 <= n; k += 8) {
                diff |= load8(p_ + k) ^ load8(text + k);
            }
            diff |= load8(p_ + n - 8) ^ load8(text + n - 8);
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                diff |= static_cast<unsigned char>(p_[k] ^ text[k]);
            }
        }
        if (diff != 0) {
            return false;
        }
        p_ += n;
        return true;
    }
    template <std::size_t N>
    bool startsWith(const char (&text)[N]) const {
        constexpr std::size_t n = N - 1;
        return static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, text, n) == 0;
    }
    bool atEnd() const { return p_ == end_; }

    // The text up to the next '<'.
    bool until(const char*& first, const char*& last) {
        const void* lt = std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_));
        if (lt == nullptr) {
            return false;
        }
        first = p_;
        last = static_cast<const char*>(lt);
        p_ = last;
        return true;
    }

    // A real value up to the next '<'. The common text, -?digits(.digits)?(e[+-]?digits)? with
    // an integer part of at most 2^53 and a power of ten up to 22 either way, is one exact
    // integer times or divided by one exact power of ten: a single correctly rounded operation,
    // the same double any correct reader gives. Other texts go to parseReal.
    __attribute__((always_inline)) bool real(double& value) {
        const char* p = p_;
        const bool negative = p != end_ && *p == '-';
        p += negative;
        // Most values: up to seven digits, a point and up to seven more, eight bytes at a time.
        if (end_ - p >= 16) {
            const std::uint64_t head = eightBytes(p);
            const int whole = digitRun(head);
            // Eight digits may go on past the loaded bytes, so that case is left to the loop
            // below, as is a text that does not start with a digit.
            if (whole != 0 && whole < 8) {
                std::uint64_t mantissa = digitsValue(head, whole);
                const char* q = p + whole;
                int scale = 0;
                if (*q == '.') {
                    const std::uint64_t tail = eightBytes(q + 1);
                    const int fraction = digitRun(tail);
                    if (fraction != 0 && fraction < 8) {
                        // For "-12.5" this is 12 * 10 + 5 = 125 with scale -1, and 125 / 10 is
                        // then negated. Up to fourteen digits stay below 2^53, so the conversion
                        // to double needs no check here.
                        mantissa =
                            mantissa * kPowersOfTenInt[fraction] + digitsValue(tail, fraction);
                        scale = -fraction;
                        q += 1 + fraction;
                    } else {
                        // No digit after the point, or eight and more: the loop below starts again
                        // from p.
                        q = nullptr;
                    }
                }
                if (q != nullptr && *q == '<') {
                    const double x = static_cast<double>(mantissa);
                    const double magnitude = scale < 0 ? x / kPowersOfTen[-scale] : x;
                    // The sign is applied last, so that "-0" gives negative zero.
                    value = negative ? -magnitude : magnitude;
                    p_ = q;
                    return true;
                }
            }
        }
        // The mantissa may wrap round on a long text; the limit of 19 digits, which fit 64 bits,
        // discards it afterwards.
        std::uint64_t mantissa = 0;
        const char* const digits = p;
        for (; p != end_ && isDigit(*p); ++p) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        std::ptrdiff_t count = p - digits;
        int scale = 0;
        if (count != 0 && p != end_ && *p == '.') {
            const char* const fraction = ++p;
            for (; p != end_ && isDigit(*p); ++p) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            }
            scale = -static_cast<int>(p - fraction);
            // A count of zero marks a text this pass does not take, here a point without digits
            // after it.
            count = p == fraction ? 0 : count + (p - fraction);
        }
        if (count != 0 && p != end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool down = p != end_ && *p == '-';
            p += p != end_ && (*p == '-' || *p == '+');
            int exponent = 0;
            const char* const first = p;
            // Stopping after four digits keeps the exponent within int. A fifth digit then stands
            // where '<' is expected, which sends the text to parseReal.
            for (; p != end_ && isDigit(*p) && p - first < 4; ++p) {
                exponent = exponent * 10 + (*p - '0');
            }
            count = p == first ? 0 : count;
            // For "1.5e3" the mantissa is 15 and the scale -1 + 3 = 2, which gives 15 * 100.
            scale += down ? -exponent : exponent;
        }
        // p_ still stands at the start of the value, sign included, so parseReal gets the whole
        // text.
        if (count == 0 || count > 19 || p == end_ || *p != '<' ||
            mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) {
            const char* first;
            const char* last;
            return until(first, last) &&
                   parseReal(std::string_view(first, static_cast<std::size_t>(last - first)),
                             value);
        }
        const double x = static_cast<double>(mantissa);
        const double magnitude = scale < 0 ? x / kPowersOfTen[-scale] : x * kPowersOfTen[scale];
        value = negative ? -magnitude : magnitude;
        p_ = p;
        return true;
    }

    bool count(std::uint32_t& value) {
        if (end_ - p_ >= 8) {
            const std::uint64_t head = eightBytes(p_);
            const int n = digitRun(head);
            // With n below 8 the character after the digits is still among the eight bytes checked
            // for.
            if (n != 0 && n < 8 && p_[n] == '<') {
                value = digitsValue(head, n);
                p_ += n;
                return true;
            }
        }
        const char* p = p_;
        std::uint64_t v = 0;
        // At most eleven digits are taken, so v cannot overflow before it is compared: 4294967295
        // passes and 4294967296 is refused.
        for (; p != end_ && isDigit(*p) && p - p_ < 11; ++p) {
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        if (p == p_ || p == end_ || *p != '<' || v > 0xFFFFFFFFu) {
            return false;
        }
        value = static_cast<std::uint32_t>(v);
        p_ = p;
        return true;
    }

    // Text with the writer's three escapes (and the other two predefined ones) decoded; any
    // other reference, or a line end, is for the general reader.
    bool text(std::string& out) {
        const char* first;
        const char* last;
        if (!until(first, last)) {
            return false;
        }
        out.clear();
        for (const char* q = first; q != last; ++q) {
            if (*q == '\n' || *q == '\r') {
                return false;
            }
            if (*q != '&') {
                out += *q;
                continue;
            }
            // The view ends at the '<', so a reference cut short by it matches no entry.
            const std::string_view rest(q, static_cast<std::size_t>(last - q));
            static const struct {
                std::string_view name;
                char c;
            } kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool known = false;
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.name.size()) == e.name) {
                    out += e.c;
                    // Stops on the ';', which the loop's own step then passes.
                    q += e.name.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known) {
                return false;
            }
        }
        return true;
    }

    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  private:
    const char* p_;
    const char* end_;
};

// Indexed like v in readXmlCanonical, so the order must stay that of the tags from vertX to vertV.
const char* const kValueNames[] = {"position x", "position y", "position z", "normal x",
                                   "normal y",   "normal z",   "u",          "v"};

}  // namespace

// Walks the file from front to back with one Scanner. The first mismatch returns nullopt and drops
// the mesh and the warnings gathered so far, so a caller gets a complete result or none.
std::optional<ReadResult> readXmlCanonical(const unsigned char* data, std::size_t size) {
    Scanner in(data, size);
    Mesh mesh;
    mesh.kind = FileKind::Xml;
    std::uint32_t numVerts = 0;
    std::uint32_t numFaces = 0;
    std::uint32_t numTextures = 0;
    // The terms run left to right and each moves the cursor on, so their order is the order of the
    // file.
    if (!in.literal("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n\r\n"
                    "<mesh>\r\n\t<name>") ||
        !in.text(mesh.name) || !in.literal("</name>\r\n\t<path>") || !in.text(mesh.path) ||
        !in.literal("</path>\r\n\t<numVerts>") || !in.count(numVerts) ||
        !in.literal("</numVerts>\r\n\t<numFaces>") || !in.count(numFaces) ||
        !in.literal("</numFaces>\r\n\t<numTextures>") || !in.count(numTextures) ||
        !in.literal("</numTextures>\r\n\r\n\t<textureList>\r\n")) {
        return std::nullopt;
    }
    std::string name;
    // When no further texture follows, the cursor stays put and the closing tag is tried from
    // there.
    while (in.literal("\t\t<texture>")) {
        if (!in.text(name) || !in.literal("</texture>\r\n")) {
            return std::nullopt;
        }
        mesh.textureNames.push_back(name);
    }
    if (mesh.textureNames.size() != numTextures ||
        !in.literal("\t</textureList>\r\n\r\n\t<vertList>\r\n")) {
        return std::nullopt;
    }

    // The counts say how much room to take, as far as the bytes left could hold that many.
    constexpr std::size_t kShortestVertex = 160;
    // The tags and line ends of a face take 81 bytes without its numbers, and those of a vertex
    // 191, so neither divisor can make the room too small for a file that fits the layout.
    constexpr std::size_t kShortestFace = 80;
    // A huge count in a short file takes little memory: 16000 bytes left give room for 100
    // vertices at most. A file that passes has exactly numVerts vertices, so room equals numVerts
    // and the arrays need no trimming.
    const std::size_t room = std::min<std::size_t>(numVerts, in.left() / kShortestVertex);
    mesh.positions.resize(3 * room);
    mesh.normals.resize(3 * room);
    mesh.uvs.resize(2 * room);

    ReportBuilder report;
    const std::uint64_t firstVertexLine = 14 + std::uint64_t{numTextures};
    // Whether an axis has had a finite value yet; the first one sets both its bounds.
    bool any[3] = {false, false, false};
    std::uint64_t vertices = 0;
    while (in.literal("\t\t<vertex>\r\n\t\t\t<vertX>")) {
        // Must come before the writes below, which go through raw pointers into arrays of room
        // vertices.
        if (vertices == room) {
            return std::nullopt;  // more than the count says
        }
        double v[8];
        if (!in.real(v[0]) || !in.literal("</vertX>\r\n\t\t\t<vertY>") || !in.real(v[1]) ||
            !in.literal("</vertY>\r\n\t\t\t<vertZ>") || !in.real(v[2]) ||
            !in.literal("</vertZ>\r\n\t\t\t<vertNX>") || !in.real(v[3]) ||
            !in.literal("</vertNX>\r\n\t\t\t<vertNY>") || !in.real(v[4]) ||
            !in.literal("</vertNY>\r\n\t\t\t<vertNZ>") || !in.real(v[5]) ||
            !in.literal("</vertNZ>\r\n\t\t\t<vertU>") || !in.real(v[6]) ||
            !in.literal("</vertU>\r\n\t\t\t<vertV>") || !in.real(v[7]) ||
            !in.literal("</vertV>\r\n\t\t</vertex>\r\n")) {
            return std::nullopt;
        }
        for (int k = 0; k < 8; ++k) {
            // A value that is not finite costs a warning, not the file: it is still stored below,
            // but left out of the bounds.
            if (!std::isfinite(v[k])) {
                Problem p = problem(ProblemCode::NonFinite, Severity::Warning, Place::Line,
                                    firstVertexLine + 10 * vertices + 1 + k);
                p.index = vertices;
                p.subject = kValueNames[k];
                report.add(std::move(p));
            } else if (k < 3) {
                mesh.bounds.min[k] = any[k] ? std::min(mesh.bounds.min[k], v[k]) : v[k];
                mesh.bounds.max[k] = any[k] ? std::max(mesh.bounds.max[k], v[k]) : v[k];
                any[k] = true;
            }
        }
        float* position = mesh.positions.data() + 3 * vertices;
        float* normal = mesh.normals.data() + 3 * vertices;
        float* uv = mesh.uvs.data() + 2 * vertices;
        for (int k = 0; k < 3; ++k) {
            position[k] = toFloat(v[k]);
            normal[k] = static_cast<float>(v[3 + k]);
        }
        uv[0] = static_cast<float>(v[6]);
        uv[1] = static_cast<float>(v[7]);
        ++vertices;
    }
    if (vertices != numVerts || !in.literal("\t</vertList>\r\n\r\n\t<faceList>\r\n")) {
        return std::nullopt;
    }
    const std::size_t faceRoom = std::min<std::size_t>(numFaces, in.left() / kShortestFace);
    mesh.indices.resize(3 * faceRoom);
    std::uint64_t faces = 0;
    while (in.literal("\t\t<face>\r\n\t\t\t<faceA>")) {
        if (faces == faceRoom) {
            return std::nullopt;
        }
        std::uint32_t a, b, c;
        // Indices count from 0, so one equal to the number of vertices is already refused.
        // Repeated corners are accepted.
        if (!in.count(a) || !in.literal("</faceA>\r\n\t\t\t<faceB>") || !in.count(b) ||
            !in.literal("</faceB>\r\n\t\t\t<faceC>") || !in.count(c) ||
            !in.literal("</faceC>\r\n\t\t</face>\r\n") || a >= vertices || b >= vertices ||
            c >= vertices) {
            return std::nullopt;
        }
        std::uint32_t* corner = mesh.indices.data() + 3 * faces;
        corner[0] = a;
        corner[1] = b;
        corner[2] = c;
        ++faces;
    }
    if (faces != numFaces || !in.literal("\t</faceList>\r\n</mesh>\r\n") || !in.atEnd()) {
        return std::nullopt;
    }
    mesh.textureCount = numTextures;
    // One axis without a finite value is enough to call the bounds empty, as is a mesh without
    // vertices.
    mesh.bounds.empty = !(any[0] && any[1] && any[2]);
    ReadResult result;
    result.kind = FileKind::Xml;
    result.statedVertices = numVerts;
    result.statedFaces = numFaces;
    result.statedTextures = numTextures;
    result.mesh = std::move(mesh);
    result.report = report.finish();
    return result;
}

}  // namespace tessary::detail
