// Installation and removal through Wine's service control manager, read back
// from outside as any SCM client sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_scm_support.h"
#include "test_support.h"

namespace {

// A service's configuration as read back through the SCM; ok stays false when the service cannot
// be opened or its main configuration cannot be queried, and every other field then keeps its
// default.
struct InstalledConfig {
    bool ok = false;
    DWORD serviceType = 0;
    DWORD startType = 0;
    DWORD errorControl = 0;
    std::string binaryPath;
    std::string account;
    std::string displayName;
    std::string dependencies;  // the whole list, each name followed by '|'
    std::string description;
};

// Copies QueryServiceConfigA's result out of a fixed 8 KiB buffer, so a larger configuration makes
// the query fail and leaves ok false; the description comes from a second query whose failure only
// leaves description empty.
InstalledConfig ReadConfig(const std::string& name)
{
    InstalledConfig config;
    ScmService service(name);
    if (!service.exists()) {
        return config;
    }
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    if (!QueryServiceConfigA(service.handle(),
                             reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                             static_cast<DWORD>(buffer.size()), &needed)) {
        return config;
    }
    const QUERY_SERVICE_CONFIGA* query = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    config.serviceType = query->dwServiceType;
    config.startType = query->dwStartType;
    config.errorControl = query->dwErrorControl;
    config.binaryPath = query->lpBinaryPathName ? query->lpBinaryPathName : "";
    config.account = query->lpServiceStartName ? query->lpServiceStartName : "";
    config.displayName = query->lpDisplayName ? query->lpDisplayName : "";
    // The dependency list is a run of null-terminated names ended by an empty one: for example
    // "A\0B\0\0" gives "A|B|", and a null pointer gives "".
    for (const char* name = query->lpDependencies; name != nullptr && *name != '\0';
         name += strlen(name) + 1) {
        config.dependencies += std::string(name) + "|";
    }
    std::vector<BYTE> described(8192);
    if (QueryServiceConfig2A(service.handle(), SERVICE_CONFIG_DESCRIPTION, described.data(),
                             static_cast<DWORD>(described.size()), &needed)) {
        const SERVICE_DESCRIPTIONA* description =
            reinterpret_cast<SERVICE_DESCRIPTIONA*>(described.data());
        config.description = description->lpDescription ? description->lpDescription : "";
    }
    // Set even when the description query failed.
    config.ok = true;
    return config;
}

class ServiceInstall : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(capture_.started()); }

    // The framework's line for a trace site of the test service, or "".
    std::string LineOf(int line, DWORD timeoutMs = 5000)
    {
        return capture_.WaitForLine("line " + std::to_string(line) + "]", timeoutMs);
    }

    testsupport::TraceCapture capture_;
};

TEST_F(ServiceInstall, RegistersAnAutoStartInteractiveServiceUnderLocalSystem)
{
    const std::string name = UniqueServiceName("record");
    TestService service(name, ServiceSettings(name,
                                              "ServiceNameDisplay=Record Display\r\n"
                                              "ServiceDescription=Record description text\r\n"));
    // The service name comes from the settings file's ServiceName line, the display name and
    // description from the two extra lines.
    ASSERT_EQ(0, service.Run("-i"));

    const InstalledConfig config = ReadConfig(name);
    ASSERT_TRUE(config.ok);
    EXPECT_EQ(0x110u, config.serviceType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_AUTO_START), config.startType);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_ERROR_NORMAL), config.errorControl);
    // The installed binary path is the copied executable in quotes, so a path with blanks stays
    // one token.
    EXPECT_EQ("\"" + service.executable() + "\"", config.binaryPath);
    EXPECT_EQ("LocalSystem", config.account);
    EXPECT_EQ("Record Display", config.displayName);
    EXPECT_EQ("", config.dependencies);
    EXPECT_EQ("Record description text", config.description);
    // Installation does not start the service.
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ScmService(name).Status().dwCurrentState);
    // A short wait: installing must have traced nothing at the install site.
    EXPECT_EQ("", LineOf(151, 500));

    ASSERT_EQ(0, service.Run("-u"));
    EXPECT_FALSE(ScmService(name).exists());
    EXPECT_EQ("", LineOf(284, 500));
}

TEST_F(ServiceInstall, WithoutSettingsFileUsesTheDefaultNames)
{
    // No settings file, so the program installs under its default name; the assert that follows
    // stops the test before installing if that name is already taken, as the destructor would
    // otherwise delete the existing service.
    TestService service("HMMonitor", "");
    ASSERT_FALSE(ScmService("HMMonitor").exists()) << "a service HMMonitor is left over";
    ASSERT_EQ(0, service.Run("-i"));

    const InstalledConfig config = ReadConfig("HMMonitor");
    ASSERT_TRUE(config.ok);
    EXPECT_EQ("Helmark V3.3", config.displayName);
    EXPECT_EQ("Helmark System Co., Ltd.", config.description);
}

TEST_F(ServiceInstall, FortyCharacterNamesAreCutToThirtyTwo)
{
    std::string name = UniqueServiceName("long");
    // Pads the unique name with 'n' to exactly 40 characters, e.g. "osrtest_long_1234" (17
    // characters) gets 23; the name must not already be longer than 40.
    name += std::string(40 - name.size(), 'n');
    const std::string display(40, 'd');
    const std::string description(300, 'e');
    // The settings carry all 40 characters, while the TestService is given the cut name so its
    // destructor removes the service actually installed.
    TestService service(name.substr(0, 32),
                        ServiceSettings(name, "ServiceNameDisplay=" + display +
                                                  "\r\nServiceDescription=" + description +
                                                  "\r\n"));
    ASSERT_EQ(0, service.Run("-i"));

    const InstalledConfig config = ReadConfig(name.substr(0, 32));
    ASSERT_TRUE(config.ok);
    // The display name is cut to 32 characters just like the service name.
    EXPECT_EQ(display.substr(0, 32), config.displayName);
    EXPECT_EQ("", config.dependencies);
    // Settings values are read up to 127 characters.
    EXPECT_EQ(description.substr(0, 127), config.description);

    ASSERT_EQ(0, service.Run("-u"));
    EXPECT_FALSE(ScmService(name.substr(0, 32)).exists());
}

TEST_F(ServiceInstall, EmptyServiceNameFailsEveryModeAtStateOne)
{
    // The settings file names no service: the ServiceName line is empty, so no default name is
    // used.
    TestService service("", "[Corvane3.2]\r\nServiceName=\r\n");
    struct Case {
        const char* tail;
        int line;
    } cases[] = {{"-i", 151}, {"-u", 284}, {"", 677}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        // Cleared for each case so the line found belongs to this run.
        capture_.Clear();
        // Every mode still exits 0; the failure is visible only in the trace.
        EXPECT_EQ(0, service.Run(c.tail));
        const std::string line = LineOf(c.line);
        EXPECT_NE(std::string::npos,
                  line.find("Error 2[OSR_INVALID_PARAMETER] at state 1:  [NTServ\\osr_service.cpp"))
            << line;
    }
}

TEST_F(ServiceInstall, InstallingTwiceAndRemovingAMissingServiceAreTraced)
{
    const std::string name = UniqueServiceName("twice");
    TestService service(name, ServiceSettings(name));
    ASSERT_EQ(0, service.Run("-i"));
    // The second install fails at the install site with the SCM's error, while the exit code stays
    // 0.
    EXPECT_EQ(0, service.Run("-i"));
    std::string line = LineOf(151);
    EXPECT_NE(std::string::npos,
              line.find("Error 25[OSR_INVALID_HANDLE] at state 4:  [NTServ\\osr_service.cpp line "
                        "151] (winerror 1073)"))
        << line;

    ASSERT_EQ(0, service.Run("-u"));
    // Removing a service that is already gone fails at the removal site with the SCM's error,
    // again with exit code 0.
    EXPECT_EQ(0, service.Run("-u"));
    line = LineOf(284);
    EXPECT_NE(std::string::npos,
              line.find("Error 25[OSR_INVALID_HANDLE] at state 4:  [NTServ\\osr_service.cpp line "
                        "284] (winerror 1060)"))
        << line;
}

TEST_F(ServiceInstall, OnlyTheExactTailsInstallOrRemove)
{
    const std::string name = UniqueServiceName("tails");
    TestService service(name, ServiceSettings(name));
    // Any tail other than exactly "-i" or "-u" (another case, a slash, an extra character, a
    // trailing blank) neither installs nor removes.
    for (const char* tail : {"-I", "/i", "-i ", "-iu", "i", "-U", "-u ", "--i"}) {
        SCOPED_TRACE(std::string("'") + tail + "'");
        EXPECT_EQ(0, service.Run(tail));
        EXPECT_FALSE(ScmService(name).exists());
    }
    // Blanks after the program name are not part of the tail.
    EXPECT_EQ(0, service.Run("   -i"));
    EXPECT_TRUE(ScmService(name).exists());
    EXPECT_EQ(0, service.Run("-u "));
    EXPECT_TRUE(ScmService(name).exists());
    EXPECT_EQ(0, service.Run("\t-u"));
    EXPECT_FALSE(ScmService(name).exists());
    // No line naming the service's source file means none of these runs traced an error.
    for (const std::string& line : capture_.Lines()) {
        EXPECT_EQ(std::string::npos, line.find("osr_service.cpp")) << line;
    }
}

TEST_F(ServiceInstall, RemovalOfAServiceAlreadyMarkedForDeletionIsAcceptable)
{
    const std::string name = UniqueServiceName("marked");
    TestService service(name, ServiceSettings(name));
    ASSERT_EQ(0, service.Run("-i"));
    // An open handle keeps a deleted service in the database, marked for deletion.
    ScmService holder(name);
    ASSERT_TRUE(holder.exists());
    ASSERT_TRUE(DeleteService(holder.handle()));
    // A fresh open fails when the SCM dropped the service at once, and the marked state cannot
    // then be reached.
    if (!ScmService(name).exists()) {
        GTEST_SKIP() << "Wine's SCM removes a deleted service at once, open handles or not";
    }

    // Removing a service already marked for deletion is traced as an acceptable error at state 6
    // with the SCM's message text, and the run exits 0.
    EXPECT_EQ(0, service.Run("-u"));
    const std::string line = LineOf(284);
    EXPECT_NE(std::string::npos,
              line.find("Error 28[OSR_ACCEPTABLE_ERROR] at state 6: The specified service has "
                        "already been marked for deletion. [NTServ\\osr_service.cpp line 284]"))
        << line;
}

}  // namespace
