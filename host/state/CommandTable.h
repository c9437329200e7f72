#pragma once
// Host-internal: the table of registered script commands, shared by plug-in registration, the
// script interpreter and the plug-in loader. Not installed; plug-ins never include it.
#include <optional>
#include <string>
#include <vector>

// The table keeps a command's factories as the plug-in gave them and never calls them; the
// interpreter does. These are the types of MFnPlugin::registerCommand's factories.
class MSyntax;

namespace host::commands {

using Creator = void* (*)();
using SyntaxFactory = MSyntax (*)();

struct Entry {
    std::string name;
    Creator creator = nullptr;
    SyntaxFactory syntax = nullptr;  // null: the command takes no flags
    unsigned int plugin = 0;         // id of the owning plug-in object
};

// Why a registration or deregistration was refused.
struct RegistryError {
    enum class Kind {
        NoPlugin,  // the function set is not on a plug-in object
        EmptyName,
        BadName,
        NoCreator,
        AlreadyRegistered,
        NotRegistered,
        OtherOwner,
    };
    Kind kind = Kind::EmptyName;
    std::string name;
};
std::string describe(const RegistryError& error);

// Adds the command at the end of the registration order, or says why not.
std::optional<RegistryError> add(Entry entry);
// Removes the command when the given plug-in registered it, or says why not.
std::optional<RegistryError> remove(const std::string& name, unsigned int plugin);
// Removes every command the plug-in still has registered; returns their names.
std::vector<std::string> removeAllOf(unsigned int plugin);
// A copy of the entry, so that a command may change the table while it runs.
std::optional<Entry> find(const std::string& name);

// Letters, digits and "_", not starting with a digit: what a script statement can name.
bool isIdentifier(const std::string& word);
// An identifier that is not a word the script language keeps for itself.
bool isValidCommandName(const std::string& name);
// Names of the registered commands, in registration order.
std::vector<std::string> names();

}  // namespace host::commands
