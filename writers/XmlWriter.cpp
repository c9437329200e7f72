#include "writers/XmlWriter.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "writers/OutputFile.h"
#include "writers/RealFormat.h"

namespace {

// Large enough that the cost of each write to the system fades, small enough to stay in cache.
constexpr std::size_t kBufferSize = std::size_t{512} * 1024;

// Collects the document in a fixed buffer and hands each full buffer to the output file. It
// never reports a failure to the stream: OutputFile keeps the first one for commit().
class FileBuffer : public std::streambuf {
  public:
    FileBuffer(OutputFile& file, char* buffer, std::size_t size) : file_(file) {
        setp(buffer, buffer + size);
    }

    void put(const char* text, std::size_t n) {
        if (n <= static_cast<std::size_t>(epptr() - pptr())) {
            std::memcpy(pptr(), text, n);
            pbump(static_cast<int>(n));
        } else {
            xsputn(text, static_cast<std::streamsize>(n));
        }
    }
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        put(text, N - 1);
    }
    void drain() {
        file_.write(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(pbase(), epptr());
    }
    // The write position, with at least n bytes free behind it (n at most the buffer's size).
    // A record is written there directly and handed over with advance.
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(epptr() - pptr()) < n) {
            drain();
        }
        return pptr();
    }
    void advance(char* end) { pbump(static_cast<int>(end - pptr())); }

  protected:
    int_type overflow(int_type ch) override {
        drain();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::size_t capacity = static_cast<std::size_t>(epptr() - pbase());
        std::size_t n = static_cast<std::size_t>(count);
        while (n > 0) {
            if (pptr() == epptr()) {
                drain();
            }
            if (pptr() == pbase() && n >= capacity) {
                file_.write(text, n);  // no point copying a whole buffer's worth
                break;
            }
            const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
            const std::size_t chunk = n < room ? n : room;
            std::memcpy(pptr(), text, chunk);
            pbump(static_cast<int>(chunk));
            text += chunk;
            n -= chunk;
        }
        return count;
    }
    int sync() override {
        drain();
        return 0;
    }

  private:
    OutputFile& file_;
};

template <std::size_t N>
char* putLiteral(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// Longest text putUnsigned writes.
constexpr std::size_t kUnsignedMax = 10;

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* putUnsigned(char* p, std::uint32_t value) {
    std::size_t length = 1;
    for (std::uint64_t limit = 10; value >= limit; limit *= 10) {
        ++length;
    }
    char* const end = p + length;
    char* q = end;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(q - 2, kDigitPairs + 2 * value, 2);
    } else {
        q[-1] = static_cast<char>('0' + value);
    }
    return end;
}

void putUnsigned(FileBuffer& out, std::uint32_t value) {
    out.advance(putUnsigned(out.room(kUnsignedMax), value));
}

char* putReal(char* p, double value) {
    return p + formatReal(value, p);
}

// One vertex or face element is written as one record into the buffer: its literals with the
// line ends and tags between two values joined, and room for the longest values.
constexpr char kVertexOpen[] = "\t\t<vertex>\r\n\t\t\t<vertX>";
constexpr char kVertY[] = "</vertX>\r\n\t\t\t<vertY>";
constexpr char kVertZ[] = "</vertY>\r\n\t\t\t<vertZ>";
constexpr char kVertNX[] = "</vertZ>\r\n\t\t\t<vertNX>";
constexpr char kVertNY[] = "</vertNX>\r\n\t\t\t<vertNY>";
constexpr char kVertNZ[] = "</vertNY>\r\n\t\t\t<vertNZ>";
constexpr char kVertU[] = "</vertNZ>\r\n\t\t\t<vertU>";
constexpr char kVertV[] = "</vertU>\r\n\t\t\t<vertV>";
constexpr char kVertexClose[] = "</vertV>\r\n\t\t</vertex>\r\n";
constexpr std::size_t kVertexRoom =
    sizeof kVertexOpen + sizeof kVertY + sizeof kVertZ + sizeof kVertNX + sizeof kVertNY +
    sizeof kVertNZ + sizeof kVertU + sizeof kVertV + sizeof kVertexClose + 8 * kRealFormMax;

constexpr char kFaceOpen[] = "\t\t<face>\r\n\t\t\t<faceA>";
constexpr char kFaceB[] = "</faceA>\r\n\t\t\t<faceB>";
constexpr char kFaceC[] = "</faceB>\r\n\t\t\t<faceC>";
constexpr char kFaceClose[] = "</faceC>\r\n\t\t</face>\r\n";
constexpr std::size_t kFaceRoom =
    sizeof kFaceOpen + sizeof kFaceB + sizeof kFaceC + sizeof kFaceClose + 3 * kUnsignedMax;

// The length of the well-formed UTF-8 sequence at p (at most `left` bytes), or 0 when there is
// none. On 0, `skip` is the length of the longest start of a well-formed sequence there (at
// least 1), which is replaced as one character, as decoders commonly do.
std::size_t utf8Sequence(const unsigned char* p, std::size_t left, std::size_t& skip) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte; later ones are 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    }
    skip = 1;
    if (length == 0) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= left || p[k] < low || p[k] > high) {
            return 0;
        }
        skip = k + 1;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Whether the character at p, `length` bytes of well-formed UTF-8, is one XML 1.0 can carry.
bool xmlChar(const unsigned char* p, std::size_t length) {
    if (length == 1) {
        return p[0] >= 0x20 || p[0] == '\t' || p[0] == '\n' || p[0] == '\r';
    }
    // U+FFFE and U+FFFF are the only other characters outside XML's range.
    return !(length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE);
}

// Whether the text goes into the document unchanged: well-formed UTF-8 with nothing to escape.
bool plainText(const unsigned char* p, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == '&' || c == '<' || c == '>') {
                return false;
            }
            ++i;
            continue;
        }
        std::size_t skip = 0;
        const std::size_t n = utf8Sequence(p + i, length - i, skip);
        if (n == 0 || !xmlChar(p + i, n)) {
            return false;
        }
        i += n;
    }
    return true;
}

// The text with &, <, > and tab, LF, CR as references and what XML cannot carry as U+FFFD.
// Sets `repaired` when a replacement was made.
std::string escapedText(const unsigned char* p, std::size_t length, bool& repaired) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(length + 16);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        switch (c) {
            case '&':
                out += "&amp;";
                ++i;
                continue;
            case '<':
                out += "&lt;";
                ++i;
                continue;
            case '>':
                out += "&gt;";
                ++i;
                continue;
            case '\t':
                out += "&#9;";
                ++i;
                continue;
            case '\n':
                out += "&#10;";
                ++i;
                continue;
            case '\r':
                out += "&#13;";
                ++i;
                continue;
            default:
                break;
        }
        std::size_t skip = 1;
        const std::size_t n = c < 0x80 ? 1 : utf8Sequence(p + i, length - i, skip);
        if (n != 0 && xmlChar(p + i, n)) {
            out.append(reinterpret_cast<const char*>(p + i), n);
            i += n;
        } else {
            out += kReplacement;
            repaired = true;
            i += n != 0 ? n : skip;
        }
    }
    return out;
}

// Host text goes through the host's own inserter. Text that is already well-formed and holds
// nothing to escape, UTF-8 included, passes unchanged. Returns whether something was replaced.
bool putText(std::ostream& fout, const MString& text) {
    const auto* chars = reinterpret_cast<const unsigned char*>(text.asChar());
    const std::size_t length = text.length();
    if (plainText(chars, length)) {
        fout << text;
        return false;
    }
    bool repaired = false;
    fout << MString(escapedText(chars, length, repaired));
    return repaired;
}

}  // namespace

WriteOutcome writeXmlMesh(const MString& fileName, const MFnMesh& mesh, const MDagPath& dagPath,
                          const ExportVertex* uniqueVerts, std::uint32_t vertCounter,
                          const ExportFace* faces, std::uint32_t numFaces,
                          const MStringArray& texNames, std::uint32_t texCount) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (buffer == nullptr) {
        return WriteOutcome{WriteOutcome::Kind::OutOfMemory, "Cannot allocate memory"};
    }
    OutputFile file(fileName.asChar());
    WriteOutcome opened = file.open();
    if (!opened.ok()) {
        return opened;
    }
    FileBuffer out(file, buffer.get(), kBufferSize);
    std::ostream fout(&out);

    out.literal("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n\r\n");
    out.literal("<mesh>\r\n");
    std::vector<RepairedField> repaired;
    out.literal("\t<name>");
    if (putText(fout, mesh.name())) {
        repaired.push_back({RepairedField::Kind::Name, 0});
    }
    out.literal("</name>\r\n");
    out.literal("\t<path>");
    if (putText(fout, dagPath.fullPathName())) {
        repaired.push_back({RepairedField::Kind::Path, 0});
    }
    out.literal("</path>\r\n");
    out.literal("\t<numVerts>");
    putUnsigned(out, vertCounter);
    out.literal("</numVerts>\r\n");
    out.literal("\t<numFaces>");
    putUnsigned(out, numFaces);
    out.literal("</numFaces>\r\n");
    out.literal("\t<numTextures>");
    putUnsigned(out, texCount);
    out.literal("</numTextures>\r\n");

    out.literal("\r\n\t<textureList>\r\n");
    for (std::uint32_t k = 0; k < texCount; ++k) {
        out.literal("\t\t<texture>");
        if (putText(fout, texNames[k])) {
            repaired.push_back({RepairedField::Kind::Texture, k});
        }
        out.literal("</texture>\r\n");
    }
    out.literal("\t</textureList>\r\n");

    out.literal("\r\n\t<vertList>\r\n");
    for (std::uint32_t i = 0; i < vertCounter; ++i) {
        const ExportVertex& v = uniqueVerts[i];
        char* p = out.room(kVertexRoom);
        p = putReal(putLiteral(p, kVertexOpen), v.point.x);
        p = putReal(putLiteral(p, kVertY), v.point.y);
        p = putReal(putLiteral(p, kVertZ), v.point.z);
        p = putReal(putLiteral(p, kVertNX), v.normal.x);
        p = putReal(putLiteral(p, kVertNY), v.normal.y);
        p = putReal(putLiteral(p, kVertNZ), v.normal.z);
        p = putReal(putLiteral(p, kVertU), v.u);
        p = putReal(putLiteral(p, kVertV), v.v);
        out.advance(putLiteral(p, kVertexClose));
    }
    out.literal("\t</vertList>\r\n");

    out.literal("\r\n\t<faceList>\r\n");
    for (std::uint32_t j = 0; j < numFaces; ++j) {
        const ExportFace& f = faces[j];
        char* p = out.room(kFaceRoom);
        p = putUnsigned(putLiteral(p, kFaceOpen), f.a);
        p = putUnsigned(putLiteral(p, kFaceB), f.b);
        p = putUnsigned(putLiteral(p, kFaceC), f.c);
        out.advance(putLiteral(p, kFaceClose));
    }
    out.literal("\t</faceList>\r\n");
    out.literal("</mesh>\r\n");

    out.drain();
    WriteOutcome outcome = file.commit();
    outcome.repaired = std::move(repaired);
    return outcome;
}
