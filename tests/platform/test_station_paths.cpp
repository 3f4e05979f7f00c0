/*
 * Checks how Windows style paths are mapped below the station folder and where that folder comes
 * from.
 */
#include "platform/StationPaths.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

TEST(StationPaths, MapsWindowsPathsUnderTheStationFolder)
{
    kvtest::TestStation st;
    const QString base = st.path();
    // The drive is dropped in either case and ".." cannot climb above the station folder, while an
    // absolute Unix path passes unchanged.
    struct Case { const char* in; QString out; } cases[] = {
        {"c:\\TEF_DIAL", base + "/TEF_DIAL"},
        {"C:\\TEF_DIAL\\req\\intpos.001", base + "/TEF_DIAL/req/intpos.001"},
        {"danfe\\NFCe.fr3", base + "/danfe/NFCe.fr3"},
        {"IBPT/TabelaIBPTaxSP.csv", base + "/IBPT/TabelaIBPTaxSP.csv"},
        {"c:\\..\\..\\etc\\passwd", base + "/etc/passwd"},
        {"/var/tmp/x.txt", "/var/tmp/x.txt"},
        {"", base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::mapWindowsPath(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(StationPaths, EnvironmentNamesTheFolderUnlessOverridden)
{
    // Clears a folder set earlier, which would win over the environment.
    kv::setStationFolder({});
    qputenv("KORVIPDV_HOME", "/srv/pdv1/");
    EXPECT_EQ(kv::stationFolder(), QStringLiteral("/srv/pdv1"));
    {
        kvtest::TestStation st;
        EXPECT_EQ(kv::stationFolder(), st.path());
    }
    // The override ends with the TestStation, and the environment counts again.
    EXPECT_EQ(kv::stationFolder(), QStringLiteral("/srv/pdv1"));
    qunsetenv("KORVIPDV_HOME");
}
