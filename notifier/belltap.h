// Belltap: the notifier the printer runs after each PDF. With the command line "-EndConvert"
// (compared exactly) it raises Ferrox's completion flag; with anything else it does nothing.
#pragma once

#include <string_view>

namespace vh {
class Registry;

// What the command line asks for.
enum class BelltapAction { Nothing, RaiseFlag };
BelltapAction belltapAction(std::string_view commandLine);

// Runs Belltap for the whole argument text; never fails (registry errors stay in the facade).
void runBelltap(std::string_view commandLine, Registry& registry);

} // namespace vh
