/*
 * Checks how a ResolverHolder shares a host's addresses among connection slots, with a lambda in
 * place of real name lookup. Each call to ChooseAddress hands in the outcome of the slot's last
 * transfer and gets back the address for its next one, so a test is a sequence of starts,
 * successes and failures. Slots remembers the address each slot is using and counts the lookups.
 * The last tests call the holder directly to see failures and cancellation.
 */
#include "download/ResolverHolder.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

// Connection slots that report to a holder as the downloader's do. Every host resolves to the same answer.
struct Slots {
    explicit Slots(AddressList addresses, uint32_t lifetimeSeconds = 3600)
        : answer(std::move(addresses)), holder({.addressLifetimeSeconds = lifetimeSeconds}, {}, [this](auto&&...) {
              ++lookups;
              return answer;
          }) {}

    std::string Start(uint32_t slot, const std::string& host = "cdn") { return Next(slot, {}, host); }
    std::string Succeed(uint32_t slot, uint64_t bytes, double seconds = 1) {
        return Next(slot, {inUse[slot], true, bytes, seconds});
    }
    std::string Fail(uint32_t slot) { return Next(slot, {inUse[slot], false}); }
    // Dereferences the choice, so it suits calls that must succeed; a test that expects a failure
    // asks the holder itself.
    std::string Next(uint32_t slot, const TransferOutcome& outcome, const std::string& host = "cdn") {
        return inUse[slot] = *holder.ChooseAddress(host, slot, outcome, nullptr);
    }

    Maybe<AddressList> answer;
    int lookups = 0;
    std::map<uint32_t, std::string> inUse;
    // Declared last because its callback uses answer and lookups through this, which also means
    // that a Slots must not be copied or moved.
    ResolverHolder holder;
};

TEST(AddressChoiceTest, SlotsSpreadOverUntriedAddressesAndKeepWhatWorks) {
    Slots slots({"a", "b", "c"});
    EXPECT_EQ(slots.Start(0), "a");
    EXPECT_EQ(slots.Start(1, "another host of the same addresses"), "b");
    EXPECT_EQ(slots.Succeed(0, 1), "a");
    EXPECT_EQ(slots.Fail(0), "c");
    // One lookup for each host name; the later calls use the remembered answers.
    EXPECT_EQ(slots.lookups, 2);
}

TEST(AddressChoiceTest, ANewSlotGoesWhereItsShareIsLargest) {
    Slots slots({"a", "b"});
    slots.Start(0);
    slots.Start(1);
    slots.Succeed(0, 100, 0);  // counts as 1,000 a second
    slots.Succeed(1, 1700);
    // An address's speed is divided among its slots, counting the new one: b gives 1700 / 2 = 850
    // and a gives 1000 / 2 = 500.
    EXPECT_EQ(slots.Start(2), "b");  // 850 against 500
    EXPECT_EQ(slots.Start(3), "b");  // 567 against 500
    EXPECT_EQ(slots.Start(4), "a");  // 425 against 500
}

TEST(AddressChoiceTest, TheLastFourSamplesCount) {
    // With three slow transfers the fast one is still among the last four, and a averages (10,000
    // + 300) / 4 = 2575, above b's 2000. A fourth pushes it out and leaves 100.
    for (const auto& [slowTransfers, best] : {std::pair(3, "a"), std::pair(4, "b")}) {
        Slots slots({"a", "b"});
        slots.Start(0);
        slots.Start(1);
        slots.Succeed(0, 10'000);
        slots.Succeed(1, 2000);
        for (int i = 0; i < slowTransfers; ++i) EXPECT_EQ(slots.Succeed(0, 100), "a");
        EXPECT_EQ(slots.Start(2), best);
    }
}

TEST(AddressChoiceTest, ADeadAddressDoesNotShutOutOneThatFailedOnce) {
    Slots slots({"dead", "live"});
    EXPECT_EQ(slots.Start(0), "dead");
    EXPECT_EQ(slots.Fail(0), "live");
    EXPECT_EQ(slots.Fail(0), "dead");
    EXPECT_EQ(slots.Fail(0), "live");
    EXPECT_EQ(slots.Succeed(0, 1000), "live");
}

TEST(AddressChoiceTest, AnExpiredHostGainsAddressesAndLosesNone) {
    Slots slots({"a"}, 0);
    slots.Start(0);
    slots.Start(1);
    slots.answer = AddressList{"b"};
    EXPECT_EQ(slots.Succeed(0, 1000), "b");  // "a" is crowded
    EXPECT_EQ(slots.Fail(0), "a");
    // A lifetime of 0 makes each of the four calls look the host up again.
    EXPECT_EQ(slots.lookups, 4);
}

TEST(AddressChoiceTest, AFailedResolutionIsReportedAndNotRemembered) {
    Slots slots({});
    EXPECT_FAILS(slots.holder.ChooseAddress("cdn", 0, {}, nullptr), FailureCode::AddressResolution,
                 "No addresses found");

    slots.answer = MakeFailure("No such host{errorCode!}", 11001);
    const Maybe<std::string> failed = slots.holder.ChooseAddress("cdn", 0, {}, nullptr);
    EXPECT_FAILS(failed, FailureCode::AddressResolution, "No such host");
    EXPECT_THAT(failed.GetFailure().GetFields().Get<int64_t>("errorCode"), testing::Pointee(11001));

    slots.answer = AddressList{"a"};
    EXPECT_EQ(slots.Start(0), "a");
}

TEST(AddressChoiceTest, TheCallersTokenEndsTheWait) {
    CancellationToken caller;
    ResolverHolder holder({}, {}, [&](auto, auto&, auto&, auto, const CancellationToken* stopping) {
        caller.Cancel();
        EXPECT_TRUE(Eventually([&] { return stopping->IsCancelled(); }));
        return Maybe<AddressList>(MakeCancelledFailure());
    });
    EXPECT_FAILS(holder.ChooseAddress("cdn", 0, {}, &caller), FailureCode::Cancelled);
}

}  // namespace
}  // namespace Tarn::Testing
