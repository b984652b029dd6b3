// A "zentoquarn:" link, which a browser, another application or a script hands over.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Models/QuarnURLCommand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Kind = zentoquarn::QuarnURLCommand::Kind;
    const auto command = zentoquarn::QuarnURLCommand::parse(zentofuzz::text(data, size));
    if (command) {
        const bool takesValue = command->kind == Kind::openSite || command->kind == Kind::parkFolder ||
                                command->kind == Kind::toggleTLS || command->kind == Kind::setPrimaryTLD;
        zentofuzz::check(takesValue != command->value.empty(), "a command has a value exactly when its kind takes one");
    }
    return 0;
}
