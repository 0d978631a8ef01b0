// The Linux port list over a made-up device folder.
#include "uPortList.h"
#include "uPortList_posix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a throwaway device folder out of plain files and symbolic links, so the listing runs
// without real hardware.
class PortListDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(dev);
        fs::create_directories(dev);
    }
    void TearDown() override { fs::remove_all(dev); }
    void Device(const std::string& name) { std::ofstream(dev / name) << ""; }
    void ById(const std::string& name, const std::string& target)
    {
        // The target is resolved from the link's own folder: "../../ttyUSB1" climbs out of
        // serial/by-id and lands on dev/ttyUSB1.
        fs::create_directories(dev / "serial" / "by-id");
        fs::create_symlink("../../" + target, dev / "serial" / "by-id" / name);
    }

    const fs::path dev = fs::path(testing::TempDir()) / ("vemtra-dev-" + std::to_string(getpid()));
};

// ttyUSB1 and ttyACM0 are reached through by-id links, so their plain names must not come up a
// second time. ttyUSB2 goes before ttyUSB10, which a sort by text would turn round, and ttyUSBx
// and ttyUSB drop out for want of a number.
TEST_F(PortListDir, ByIdFirstThenUnnamedUsbAndAcmInNumberOrder)
{
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyACM1",
                             "ttyS0", "ttyUSBx", "ttyUSB"})
        Device(name);
    ById("usb-Maker_B-if00-port0", "ttyUSB1");
    ById("usb-Maker_A-if00", "ttyACM0");

    // The old entry shows that the call replaces the list instead of adding to it.
    std::vector<std::string> ports = {"stale"};
    ListComPortsIn(dev, ports);
    const std::string byId = (dev / "serial" / "by-id").string() + "/";
    EXPECT_EQ(ports, (std::vector<std::string>{
                         byId + "usb-Maker_A-if00", byId + "usb-Maker_B-if00-port0",
                         (dev / "ttyUSB0").string(), (dev / "ttyUSB2").string(),
                         (dev / "ttyUSB10").string(), (dev / "ttyACM1").string()}));
}

TEST_F(PortListDir, NoSerialDevicesGiveAnEmptyList)
{
    Device("ttyS0");
    std::vector<std::string> ports = {"stale"};
    ListComPortsIn(dev, ports);
    EXPECT_TRUE(ports.empty());
    // A folder that does not exist counts as no ports, not as an error.
    ListComPortsIn(dev / "missing", ports);
    EXPECT_TRUE(ports.empty());
}

}  // namespace
