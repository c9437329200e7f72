// The table of registered script commands, in registration order.
#include "host/app/CommandTableInternal.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/app/HostApp.h"
#include "platform/MessageText.h"

namespace host {
namespace {

// Never destroyed, so that plug-ins unloaded from static destructors still find the table.
std::vector<commands::Entry>& table() {
    // Created on the first call, so code that runs during static initialisation also finds a ready
    // table.
    static auto* entries = new std::vector<commands::Entry>;
    return *entries;
}

}  // namespace

namespace commands {

std::string describe(const RegistryError& e) {
    const std::string name = messagetext::quoted(e.name);
    switch (e.kind) {
        case RegistryError::Kind::NoPlugin:
            return "Command " + name + ": the function set is not attached to a plug-in.";
        case RegistryError::Kind::EmptyName:
            return "Cannot register a command without a name.";
        case RegistryError::Kind::BadName:
            return "Cannot register command " + name + ": not a valid command name.";
        case RegistryError::Kind::NoCreator:
            return "Cannot register command " + name + ": no creator function.";
        case RegistryError::Kind::AlreadyRegistered:
            return "Cannot register command " + name + ": a command of that name is registered.";
        case RegistryError::Kind::NotRegistered:
            return "Cannot deregister command " + name + ": no command of that name is registered.";
        case RegistryError::Kind::OtherOwner:
            return "Cannot deregister command " + name + ": another plug-in registered it.";
    }
    return "Command registration failed.";
}

// "a2_b" passes, while "2a" and "a-b" do not. The casts keep negative char values out of isdigit
// and isalnum, where they are undefined.
bool isIdentifier(const std::string& word) {
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) {
        return false;
    }
    for (char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// The comparison is case-sensitive, so "Source" remains available as a command name.
bool isValidCommandName(const std::string& name) {
    return isIdentifier(name) && name != "source";
}

// The first test that fails decides the error. An empty name would also fail isValidCommandName,
// so it is tested earlier to get its own message. A null syntax function is accepted.
std::optional<RegistryError> add(Entry entry) {
    if (entry.name.empty()) {
        return RegistryError{RegistryError::Kind::EmptyName, entry.name};
    }
    if (!isValidCommandName(entry.name)) {
        return RegistryError{RegistryError::Kind::BadName, entry.name};
    }
    if (entry.creator == nullptr) {
        return RegistryError{RegistryError::Kind::NoCreator, entry.name};
    }
    // Keeps names unique across all plug-ins, which lets remove and find stop at the first match.
    if (find(entry.name)) {
        return RegistryError{RegistryError::Kind::AlreadyRegistered, entry.name};
    }
    table().push_back(std::move(entry));
    return std::nullopt;
}

std::optional<RegistryError> remove(const std::string& name, unsigned int plugin) {
    auto& entries = table();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->name == name) {
            // No other entry can have this name, so a different owner settles the matter without
            // searching further.
            if (it->plugin != plugin) {
                return RegistryError{RegistryError::Kind::OtherOwner, name};
            }
            // Erasing invalidates the iterator, so the function returns at once instead of
            // continuing the loop.
            entries.erase(it);
            return std::nullopt;
        }
    }
    return RegistryError{RegistryError::Kind::NotRegistered, name};
}

std::vector<std::string> removeAllOf(unsigned int plugin) {
    std::vector<std::string> removed;
    auto& entries = table();
    // The header has no increment because erase already returns the next entry. Advancing again
    // would skip one: with two neighbouring entries of the same plug-in, the second would stay
    // registered.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->plugin == plugin) {
            // The name must be copied before erase destroys the entry that holds it.
            removed.push_back(it->name);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

// Searches in registration order for the exact name. A pointer into the table instead of a copy
// could dangle after the next add or remove.
std::optional<Entry> find(const std::string& name) {
    for (const auto& entry : table()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace commands

// Copies the names, so the result does not follow later changes to the table.
std::vector<std::string> registeredCommands() {
    std::vector<std::string> names;
    for (const auto& entry : table()) {
        names.push_back(entry.name);
    }
    return names;
}

}  // namespace host
