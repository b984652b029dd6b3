#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zentotest {

// A keyring of the test's own on the session bus of $DBUS_SESSION_BUS_ADDRESS:
// it owns org.freedesktop.secrets and answers the Secret Service protocol the
// way a keyring daemon with no default keyring yet does. Storing a secret
// makes the client ask for the default collection to be created, which opens
// a prompt; the person behind it answers after `promptAnswerDelay`, by
// creating the keyring or by dismissing the prompt. Sessions are "plain",
// so the stored bytes are the secret itself.
class FakeSecretService {
public:
    enum class Person {
        createsTheKeyring,   // the prompt completes with the new collection (or unlocks the keyring)
        dismissesThePrompt,  // the prompt completes dismissed
    };
    struct Options {
        Person person = Person::createsTheKeyring;
        std::chrono::milliseconds promptAnswerDelay{0};
        // Takes every call to the service and never replies, as a hung
        // keyring does (its properties are read all the same: GDBus
        // answers for them by itself).
        bool neverReplies = false;
        // A locked keyring already holds one item with these attributes
        // (none when empty): searching finds it among the locked ones, and
        // unlocking the keyring opens a prompt. Once unlocked, the item can
        // be deleted.
        std::map<std::string, std::string> lockedItem;
        // Creating an item and deleting one are answered only after this
        // long, as a keyring that asks the person inside the call does.
        std::chrono::milliseconds slowAnswerDelay{0};
    };

    // Serves on a thread of its own; throws std::runtime_error when the bus
    // cannot be reached or the name is taken.
    explicit FakeSecretService(Options options);
    ~FakeSecretService();
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;

    // The secret of the last item stored, if any.
    std::optional<std::string> storedSecret() const;
    // How many prompts the client asked to show.
    int promptsShown() const;
    // How many times the client asked to unlock something.
    int unlocksAsked() const;
    // How many searches the client made.
    int searches() const;
    // How many times the client asked to delete an item.
    int deletesAsked() const;
    // Whether the locked keyring's item is still stored.
    bool itemStored() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentotest
