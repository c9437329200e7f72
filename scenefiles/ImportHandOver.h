#pragma once
// The record of an import as the importer's child hands it to the parent: a compact binary form
// of a scene or an error, its size first, which the parent reads like any outside input. Every
// count is checked against the form's announced size before memory is taken for it, so garbled
// bytes cost no more than their own size; whether a mesh's arrays agree with each other is the
// builder calls' to check (buildImportedScene), once, for every import alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ChildProcess.h"
#include "scenefiles/ImportedScene.h"

namespace scenefiles {

// Where the encoder's bytes go: small values gathered, large arrays passed on whole.
class FormSink {
  public:
    virtual ~FormSink() = default;
    virtual void bytes(const void* data, std::size_t size) = 0;
};

// Writes the form of result to sink, the points and normals of the meshes that lent holds from
// the importer's arrays. The encoder looks at the data once: what it chose in the pass that
// sizes the form is replayed in the pass that writes it.
void encodeImport(const ImportResult& result, FormSink& sink, const LentArrays* lent = nullptr);
// The same, as bytes in memory.
std::string encodeImport(const ImportResult& result);

// Reads the form back from input, at most limit bytes of it (0: any size): the scene or the error
// it holds, both naming file. A short or garbled form, or one with a byte after its end, is an
// error of its own, garbledAnswer(file, why it was refused).
ImportResult decodeImport(childprocess::ChildInput& input, std::uint64_t limit,
                          const std::string& file);
// The same over bytes in memory.
ImportResult decodeImport(std::string_view bytes, const std::string& file);

// The error for bytes from the child that are not a form: "the importer's answer is garbled
// (problem)".
host::SceneError garbledAnswer(const std::string& file, const std::string& problem);

}  // namespace scenefiles
