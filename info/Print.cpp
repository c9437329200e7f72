/*
 * Renders one read result either as indented lines for a person or as a single JSON object. Both
 * forms draw on the same report, stated counts and optional mesh, and take problem texts from
 * tessary::describe. What is unknown stays distinct from zero: the text form shows "?" or leaves
 * the part out, while JSON mostly uses null.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Info.h"
#include "platform/MessageText.h"

namespace info {

namespace {

// There is no default case, so compilers can point out a kind added later. Unreadable shares the
// return after the switch with any value outside the list.
const char* kindName(tessary::FileKind kind) {
    switch (kind) {
        case tessary::FileKind::Xml:
            return "xml";
        case tessary::FileKind::Binary:
            return "binary";
        case tessary::FileKind::Foreign:
            return "foreign";
        case tessary::FileKind::Unreadable:
            break;
    }
    return "unreadable";
}

// %g keeps six significant digits, so 1234567 prints as 1.23457e+06. Even the longest double in
// this form fits well within 32 characters.
std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

std::string count(const std::optional<std::uint32_t>& v) {
    return v ? std::to_string(*v) : std::string("?");
}

// Just adds an "s", so the word must form its plural that way: 0 gives "0 bytes", 1 gives "1
// byte".
std::string plural(std::uint64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

nlohmann::ordered_json optional(const std::optional<std::uint32_t>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void printText(std::ostream& out, const std::string& file, std::optional<std::uint64_t> bytes,
               const tessary::ReadResult& result) {
    const tessary::Report& report = result.report;
    out << messagetext::escaped(file) << ": " << kindName(result.kind) << ", ";
    if (bytes) {
        out << plural(*bytes, "byte") << ", ";
    }
    out << (report.valid() ? "valid" : "INVALID");
    if (report.errors != 0 || report.warnings != 0) {
        out << " (" << plural(report.errors, "error") << ", " << plural(report.warnings, "warning")
            << ")";
    }
    out << "\n";
    // One stated count is enough for the line; the others then show as "?".
    if (result.statedVertices || result.statedFaces || result.statedTextures) {
        out << "  vertices " << count(result.statedVertices) << ", faces "
            << count(result.statedFaces) << ", textures " << count(result.statedTextures) << "\n";
    }
    // A mesh can be present although the report has errors, so an INVALID file may still show its
    // bounds and textures.
    if (result.mesh) {
        const tessary::Mesh& mesh = *result.mesh;
        if (!mesh.name.empty() || !mesh.path.empty()) {
            out << "  mesh " << messagetext::escaped(mesh.name) << " at "
                << messagetext::escaped(mesh.path) << "\n";
        }
        // Empty bounds hold zeros, which would read as a single point at the origin.
        if (!mesh.bounds.empty) {
            const tessary::Bounds& b = mesh.bounds;
            out << "  bounds (" << number(b.min[0]) << ", " << number(b.min[1]) << ", "
                << number(b.min[2]) << ") to (" << number(b.max[0]) << ", " << number(b.max[1])
                << ", " << number(b.max[2]) << ")\n";
        }
        for (const std::string& name : mesh.textureNames) {
            out << "  texture " << name << "\n";
        }
    }
    for (const tessary::Problem& p : report.problems) {
        out << "  " << tessary::describe(p) << "\n";
    }
    if (report.omitted != 0) {
        out << "  ... and " << plural(report.omitted, "more problem") << "\n";
    }
}

// ordered_json keeps keys in the order they are first assigned, so moving an assignment here
// changes the output.
void printJson(std::ostream& out, const std::string& file, std::optional<std::uint64_t> bytes,
               const tessary::ReadResult& result) {
    nlohmann::ordered_json j;
    j["file"] = file;
    j["kind"] = kindName(result.kind);
    j["bytes"] = bytes ? nlohmann::ordered_json(*bytes) : nlohmann::ordered_json(nullptr);
    j["valid"] = result.report.valid();
    j["counts"] = {{"vertices", optional(result.statedVertices)},
                   {"faces", optional(result.statedFaces)},
                   {"textures", optional(result.statedTextures)}};
    // Set early to fix the place of the key; it stays null without a mesh or without a finite
    // coordinate.
    j["bounds"] = nullptr;
    if (result.mesh) {
        const tessary::Mesh& mesh = *result.mesh;
        if (result.kind == tessary::FileKind::Xml) {
            j["name"] = mesh.name;
            j["path"] = mesh.path;
            j["textureNames"] = mesh.textureNames;
        }
        if (!mesh.bounds.empty) {
            const tessary::Bounds& b = mesh.bounds;
            j["bounds"] = {{"min", {b.min[0], b.min[1], b.min[2]}},
                           {"max", {b.max[0], b.max[1], b.max[2]}}};
        }
    } else if (result.kind == tessary::FileKind::Xml) {
        // An XML file that gave no mesh has null names, as opposed to an empty list for a mesh
        // without textures. Other kinds lack the key.
        j["textureNames"] = nullptr;
    }
    j["errors"] = result.report.errors;
    j["warnings"] = result.report.warnings;
    // Created as an array so that a file without problems prints [] and not null.
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const tessary::Problem& p : result.report.problems) {
        nlohmann::ordered_json q;
        q["code"] = std::string(tessary::codeName(p.code));
        q["severity"] = p.severity == tessary::Severity::Error ? "error" : "warning";
        // A problem without a place gets neither key.
        if (p.place == tessary::Place::Offset) {
            q["offset"] = p.at;
        } else if (p.place == tessary::Place::Line) {
            q["line"] = p.at;
        }
        q["message"] = tessary::describe(p);
        problems.push_back(std::move(q));
    }
    j["problems"] = std::move(problems);
    // errors and warnings also count the omitted problems: 1200 errors give 1000 entries in
    // problems and 200 here.
    j["omitted"] = result.report.omitted;
    // A name that is not UTF-8 shows replacement characters instead of stopping the output.
    out << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace info
