#include "sdk/boundary/CoreCalls.h"

#include <array>
#include <bit>
#include <sstream>

#include "sdk/HostScheduler.h"
#include "sdk/binding/BindingRegistry.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {
namespace {

using Text = const char*;
using Word = uintptr_t;

constexpr uint64_t kResult = 0x1122334455667788;

// Unlike the stand-in host, this one knows the table only as an array, with signatures of its own.
class CoreCalls : public testing::Test, public PluginConnection {
protected:
    CoreCalls() { Connect({&table_}, "", ""); }

    template <size_t Entry, class... Arguments>
    void Provide() {
        entries_[Entry] = reinterpret_cast<Word>(+[](const CoreApi* table, Arguments... arguments) {
            std::ostringstream call;
            call << Entry;
            ((call << ' ' << arguments), ...);
            static_cast<const Table*>(table)->calls->push_back(call.str());
            if constexpr (Entry == 11) return kResult;
        });
        static_cast<CoreApi&>(table_) = std::bit_cast<CoreApi>(entries_);
    }

    std::vector<std::string> calls;

private:
    struct Table : CoreApi {
        std::vector<std::string>* calls;
    };

    const BindingRegistry& GetBindingRegistry() const override { return registry_; }

    std::array<Word, 24> entries_{};
    Table table_{{}, &calls};
    BindingRegistry registry_;
};

TEST_F(CoreCalls, ReachTheirEntriesWithTheArgumentsInOrder) {
    Provide<2, Word, Word>();
    Provide<6, Word, Word, Word, Word, Word>();
    Provide<7, Word, Word>();
    Provide<13, Text, Text, Text, Text, Text>();
    Provide<14, Text, Word>();
    Provide<15, Text>();
    Provide<16>();
    Provide<20, Word, Word, Word, Text, Text, Word>();
    Provide<21, Word, Word, Text, Word, Word, Text>();
    Provide<22, Word, Word, Word, Text, Text>();
    Provide<23, Word, Word, Word, Text, Text>();

    CoreCall2(*this, 1, 2);
    CoreCall6(*this, 1, 2, 3, 4, 5);
    CoreCall7(*this, 1, 2);
    CoreCall13(*this, "a", "b", "c", "d", "e");
    CoreCall14(*this, "a", 1);
    CoreCall15(*this, "a");
    CoreCall16(*this);
    CoreCall20(*this, 1, 2, 3, "a", "b", 4);
    CoreCall21(*this, 1, 2, "a", 3, 4, "b");
    CoreCall22(*this, 1, 2, 3, "a", "b");
    CoreCall23(*this, 1, 2, 3, "a", "b");
    EXPECT_THAT(calls, testing::ElementsAre("2 1 2", "6 1 2 3 4 5", "7 1 2", "13 a b c d e", "14 a 1", "15 a", "16",
                                            "20 1 2 3 a b 4", "21 1 2 a 3 4 b", "22 1 2 3 a b", "23 1 2 3 a b"));
}

TEST_F(CoreCalls, AYieldIsThreeCalls) {
    Provide<9>();
    Provide<10, Text, Word>();
    Provide<11>();
    EXPECT_EQ(YieldToHost(*this), kResult);
    EXPECT_THAT(calls, testing::ElementsAre("10 Wait: yield 0", "9", "11"));
}

}  // namespace
}  // namespace Tarn::Testing
