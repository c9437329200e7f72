#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include "writers/MeshWriters.h"
#include "writers/OutputFile.h"
#include "writers/RealFormat.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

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

void putUnsigned(FileBuffer& out, std::uint32_t value) {
    char digits[10];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.put(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

void putReal(FileBuffer& out, double value) {
    char text[kRealFormMax];
    out.put(text, formatReal(value, text));
}

// Host text goes through the host's own inserter; only &, < and > are replaced, so that no
// name can break the markup and everything else (UTF-8 included) passes unchanged.
void putText(std::ostream& fout, const MString& text) {
    const char* chars = text.asChar();
    const std::size_t length = text.length();
    std::size_t reserved = 0;
    for (std::size_t i = 0; i < length; ++i) {
        reserved += chars[i] == '&' || chars[i] == '<' || chars[i] == '>';
    }
    if (reserved == 0) {
        fout << text;
        return;
    }
    std::string escaped;
    escaped.reserve(length + 4 * reserved);
    for (std::size_t i = 0; i < length; ++i) {
        switch (chars[i]) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += chars[i];
                break;
        }
    }
    fout << MString(escaped);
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
    out.literal("\t<name>");
    putText(fout, mesh.name());
    out.literal("</name>\r\n");
    out.literal("\t<path>");
    putText(fout, dagPath.fullPathName());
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
        putText(fout, texNames[k]);
        out.literal("</texture>\r\n");
    }
    out.literal("\t</textureList>\r\n");

    out.literal("\r\n\t<vertList>\r\n");
    for (std::uint32_t i = 0; i < vertCounter; ++i) {
        const ExportVertex& v = uniqueVerts[i];
        out.literal("\t\t<vertex>\r\n");
        out.literal("\t\t\t<vertX>");
        putReal(out, v.point.x);
        out.literal("</vertX>\r\n");
        out.literal("\t\t\t<vertY>");
        putReal(out, v.point.y);
        out.literal("</vertY>\r\n");
        out.literal("\t\t\t<vertZ>");
        putReal(out, v.point.z);
        out.literal("</vertZ>\r\n");
        out.literal("\t\t\t<vertNX>");
        putReal(out, v.normal.x);
        out.literal("</vertNX>\r\n");
        out.literal("\t\t\t<vertNY>");
        putReal(out, v.normal.y);
        out.literal("</vertNY>\r\n");
        out.literal("\t\t\t<vertNZ>");
        putReal(out, v.normal.z);
        out.literal("</vertNZ>\r\n");
        out.literal("\t\t\t<vertU>");
        putReal(out, v.u);
        out.literal("</vertU>\r\n");
        out.literal("\t\t\t<vertV>");
        putReal(out, v.v);
        out.literal("</vertV>\r\n");
        out.literal("\t\t</vertex>\r\n");
    }
    out.literal("\t</vertList>\r\n");

    out.literal("\r\n\t<faceList>\r\n");
    for (std::uint32_t j = 0; j < numFaces; ++j) {
        const ExportFace& f = faces[j];
        out.literal("\t\t<face>\r\n");
        out.literal("\t\t\t<faceA>");
        putUnsigned(out, f.a);
        out.literal("</faceA>\r\n");
        out.literal("\t\t\t<faceB>");
        putUnsigned(out, f.b);
        out.literal("</faceB>\r\n");
        out.literal("\t\t\t<faceC>");
        putUnsigned(out, f.c);
        out.literal("</faceC>\r\n");
        out.literal("\t\t</face>\r\n");
    }
    out.literal("\t</faceList>\r\n");
    out.literal("</mesh>\r\n");

    out.drain();
    return file.commit();
}
