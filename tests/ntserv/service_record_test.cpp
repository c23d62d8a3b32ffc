/*
 * Tests the service record helpers and osr_service_run in-process: normalising terminates each
 * text field within its buffer, checking requires both names, and running with an empty name fails
 * before touching the registration state. FilledRecord fills every byte with 'x', so any byte that
 * normalising leaves alone still reads 'x'.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "osr_service.h"
#include "test_support.h"

namespace {

osr_service_record FilledRecord()
{
    osr_service_record record;
    memset(&record, 'x', sizeof record);
    return record;
}

TEST(ServiceRecord, NormalisingTerminatesEveryTextFieldInItsLastBytes)
{
    osr_service_record record = FilledRecord();
    osr_normalise_record(&record, false);
    // 32 'x' followed by a null: the terminator is written at index 32 of each of these fields.
    EXPECT_EQ(32u, strlen(record.service_name));
    EXPECT_EQ(32u, strlen(record.display_name));
    EXPECT_EQ(32u, strlen(record.account));
    EXPECT_EQ(32u, strlen(record.password));
    // The dependency list ends with an empty name.
    EXPECT_EQ('\0', record.dependencies[63]);
    EXPECT_EQ('\0', record.dependencies[64]);
    EXPECT_EQ('x', record.dependencies[62]);
    // Only installation uses the description.
    EXPECT_EQ('x', record.description[256]);

    // Passing true, as installation does, also terminates the description, at index 256.
    osr_normalise_record(&record, true);
    EXPECT_EQ(256u, strlen(record.description));
}

TEST(ServiceRecord, CheckNeedsServiceAndDisplayName)
{
    struct Case {
        const char* serviceName;
        const char* displayName;
        int32_t expected;
    } cases[] = {
        {"Svc", "Shown", OSR_SUCCESS},
        {"", "Shown", OSR_INVALID_PARAMETER},
        {"Svc", "", OSR_INVALID_PARAMETER},
        {"", "", OSR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Zero-initialised so every other field is empty; the short literals fit the name fields.
        osr_service_record record = {};
        strcpy(record.service_name, c.serviceName);
        strcpy(record.display_name, c.displayName);
        EXPECT_EQ(c.expected, osr_check_record(&record, true))
            << "'" << c.serviceName << "' '" << c.displayName << "'";
    }
}

// Run with an empty name fails before anything reaches the SCM or the threads.
TEST(ServiceRun, EmptyServiceNameFailsAtStateOneWithoutTouchingTheRegistration)
{
    testsupport::TraceCapture capture;
    ASSERT_TRUE(capture.started());
    // Set to done beforehand; the final check proves the failed run left it unchanged.
    osr_registration_state = OSR_REGISTRATION_DONE;
    osr_service_record record = {};
    strcpy(record.display_name, "Shown");

    EXPECT_EQ(OSR_INVALID_PARAMETER, osr_service_run(&record));

    const std::string line = capture.WaitForLine("line 677", 5000);
    EXPECT_NE(std::string::npos,
              line.find("Error 2[OSR_INVALID_PARAMETER] at state 1:  [NTServ\\osr_service.cpp "
                        "line 677]"))
        << line;
    EXPECT_EQ(OSR_REGISTRATION_DONE, osr_registration_state.load());
}

}  // namespace
