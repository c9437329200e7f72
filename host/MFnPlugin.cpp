// Command registration on behalf of one plug-in object.
#include "host/MFnPlugin.h"

#include <type_traits>

#include "host/MGlobal.h"
#include "host/StatusReport.h"
#include "host/state/CommandTable.h"

// The table takes the factories as they are registered.
static_assert(std::is_same_v<MCreatorFunction, host::commands::Creator> &&
                  std::is_same_v<MCreateSyntaxFunction, host::commands::SyntaxFactory>,
              "the command table's factory types differ from registerCommand's");

namespace {

// Shows the error text and returns it inside a kFailure status, so both registration methods can
// end with this one call.
MStatus refuse(const host::commands::RegistryError& error) {
    const std::string text = host::commands::describe(error);
    MGlobal::displayError(text);
    return MStatus(MStatus::kFailure, text);
}

bool isPlugin(const MObject& object) {
    return object.kind() == MObject::Kind::Plugin;
}

}  // namespace

MFnPlugin::MFnPlugin(MObject& plugin, const char* vendor, const char* version,
                     const char* /*requiredApiVersion*/, MStatus* status)
    : plugin_(plugin), vendor_(vendor), version_(version) {
    // An object of the wrong kind is only reported here and the function set is still built, so
    // both registration methods test plugin_ again.
    host::report(status, isPlugin(plugin_) ? MStatus::kSuccess : MStatus::kInvalidParameter);
}

MStatus MFnPlugin::registerCommand(const MString& name, MCreatorFunction creator,
                                   MCreateSyntaxFunction createSyntax) {
    using host::commands::RegistryError;
    if (!isPlugin(plugin_)) {
        return refuse({RegistryError::Kind::NoPlugin, name.str()});
    }
    // add yields an error only on refusal. For a plug-in handle nodeIndex() is the plug-in's own
    // number, which marks the command's owner.
    if (auto error =
            host::commands::add({name.str(), creator, createSyntax, plugin_.nodeIndex()})) {
        return refuse(*error);
    }
    return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterCommand(const MString& name) {
    using host::commands::RegistryError;
    if (!isPlugin(plugin_)) {
        return refuse({RegistryError::Kind::NoPlugin, name.str()});
    }
    // Passes the same owner number that registration recorded, which ties removal to this plug-in.
    if (auto error = host::commands::remove(name.str(), plugin_.nodeIndex())) {
        return refuse(*error);
    }
    return MStatus::kSuccess;
}
