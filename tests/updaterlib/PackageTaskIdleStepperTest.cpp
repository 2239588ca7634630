/*
 * Tests PackageTaskIdleStepper::Schedule, which hands the next step of a transaction to a later
 * engine iteration instead of running it inside the call. EngineFixture supplies the served files,
 * the package records and the service whose Run, WithTransaction and WaitOutcome drive that
 * engine. The second case shows the deferred step does nothing once its transaction has been
 * destroyed.
 */
#include "updaterlib/PackageTaskIdleStepper.h"

#include "support/engine/EngineFixture.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <gtest/gtest.h>

namespace {

using enginetest::EngineFixture;
using namespace updaterlib;

class PackageTaskIdleStepperTest : public EngineFixture
{};

TEST_F(PackageTaskIdleStepperTest, ContinuesATransactionOnceOnALaterIteration)
{
    PackageFile file = Served("p.bin", "p");
    file.mode = FileMode::Verified;
    testsupport::WriteFile(Root("p.bin~"), "p");
    const int id = Add("P", {file}, PackageStatus::Prepared, PackageOrder::Install);
    ASSERT_TRUE(Service().Build(PackageTransaction::kModePrepare, Packages({id})));

    bool finishedAtOnce = true;
    Service().WithTransaction([&](PackageTransaction& transaction) {
        PackageTaskIdleStepper::Schedule(transaction);
        // Read in the same callback that scheduled the step; false shows nothing ran during
        // Schedule itself.
        finishedAtOnce = transaction.IsFinished();
    });
    EXPECT_FALSE(finishedAtOnce);
    // The prepared package needs nothing in a prepare transaction: it ends at once, successfully.
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    // A single outcome shows the scheduled step ran once, not again on later iterations.
    EXPECT_EQ(Service().OutcomeCount(), 1u);
}

TEST_F(PackageTaskIdleStepperTest, DoesNothingOnceItsTransactionIsGone)
{
    const int id = Add("P", {Served("p.bin", "p")}, PackageStatus::Available, PackageOrder::Install);
    const std::vector<Package> packages = Packages({id});
    Service().Run([&] {
        // The transaction is a local of this callback and is destroyed when the callback returns,
        // before the scheduled iteration comes.
        auto transaction = PackageTransactionFactory().CreateTransaction(
            Service(), PackageTransaction::kModePrepare, packages);
        ASSERT_TRUE(transaction);
        PackageTaskIdleStepper::Schedule(*transaction);
    });
    // Later calls run after the stepper's iteration.
    ASSERT_TRUE(Service().Run([] {}));
    ASSERT_TRUE(Service().Run([] {}));
    // No request and an unchanged record show the deferred step did not start the download.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::Install));
}

} // namespace
