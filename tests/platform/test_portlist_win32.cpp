// The Windows port list from a test key put in place of HKEY_LOCAL_MACHINE.
#include "uPortList.h"

#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One key per process: ctest runs the cases side by side in one Wine prefix.
const std::wstring kTestRoot =
    L"Software\\VemtraTests\\LocalMachine" + std::to_wstring(GetCurrentProcessId());

// Sends this process's lookups under HKEY_LOCAL_MACHINE to an empty key under HKEY_CURRENT_USER,
// so a test decides which serial devices exist.
class SerialCommKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run that ended early may have left a key under the same process id; its values would
        // show up in the list.
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &root, nullptr),
                  ERROR_SUCCESS);
        // The key must exist and be open before it can take the place of the predefined one.
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The redirection ends before the key behind it is closed and deleted, so later tests see
        // the real HKEY_LOCAL_MACHINE again.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        // Still null when the test stored no value and never called Open.
        if (serialcomm)
            RegCloseKey(serialcomm);
        RegCloseKey(root);
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
    }
    void Port(const wchar_t* device, const wchar_t* port)
    {
        Open();
        // The registry takes the size in bytes with the closing null: "COM12" is (5 + 1) * 2 = 12.
        RegSetValueExW(serialcomm, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                       static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
    }
    // Makes the key on first use only, so that a test can also list with no serialcomm key at all.
    void Open()
    {
        if (!serialcomm) {
            ASSERT_EQ(RegCreateKeyExW(root, L"hardware\\devicemap\\serialcomm", 0, nullptr, 0,
                                      KEY_ALL_ACCESS, nullptr, &serialcomm, nullptr),
                      ERROR_SUCCESS);
        }
    }
    std::vector<std::string> List()
    {
        // The old entry must be gone from the result, even when no port is found.
        std::vector<std::string> ports = {"stale"};
        ListComPorts(ports);
        return ports;
    }

    HKEY root = nullptr;
    HKEY serialcomm = nullptr;
};

// The device name must start with \Device\VCP in upper or lower case: Serial0 fails, and so does
// the name that has \device\vcp1 only further in. COM12 stays ahead of COM3, so the ports are not
// sorted by number.
TEST_F(SerialCommKey, OnlyVcpDevicesInEnumerationOrder)
{
    Port(L"\\Device\\VCP0", L"COM12");
    Port(L"\\Device\\Serial0", L"COM1");
    Port(L"\\DEVICE\\Vcp3", L"COM3");
    Port(L"\\Device\\Other\\device\\vcp1", L"COM8");
    Port(L"\\device\\vcp9", L"COM4");
    EXPECT_EQ(List(), (std::vector<std::string>{"COM12", "COM3", "COM4"}));
}

TEST_F(SerialCommKey, VcpValueThatIsNotAStringIsLeftOut)
{
    Port(L"\\Device\\VCP0", L"COM7");
    Open();
    const DWORD number = 5;
    RegSetValueExW(serialcomm, L"\\Device\\VCP1", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&number), sizeof number);
    EXPECT_EQ(List(), (std::vector<std::string>{"COM7"}));
}

TEST_F(SerialCommKey, NoKeyOrNoVcpGivesAnEmptyList)
{
    // Nothing has made the serialcomm key yet; the second call finds the key, but with no matching
    // device in it.
    EXPECT_TRUE(List().empty());
    Port(L"\\Device\\Serial0", L"COM1");
    EXPECT_TRUE(List().empty());
}

TEST(IsComPortChange, ArrivalOrRemovalOfAPortOnly)
{
    // Only the common header is filled in, as the device type in it is enough to tell a port from
    // a volume.
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    const auto lp = [](DEV_BROADCAST_HDR& h) { return reinterpret_cast<std::intptr_t>(&h); };
    EXPECT_TRUE(IsComPortChange(DBT_DEVICEARRIVAL, lp(port)));
    EXPECT_TRUE(IsComPortChange(DBT_DEVICEREMOVECOMPLETE, lp(port)));
    EXPECT_FALSE(IsComPortChange(DBT_DEVICEARRIVAL, lp(volume)));
    // A removal that is still pending does not count; the list changes only once it is complete.
    EXPECT_FALSE(IsComPortChange(DBT_DEVICEREMOVEPENDING, lp(port)));
    // Other word parameters do not read the long parameter (it may be anything).
    EXPECT_FALSE(IsComPortChange(DBT_CONFIGCHANGED, 1));
    EXPECT_FALSE(IsComPortChange(DBT_DEVNODES_CHANGED, 1));
}

}  // namespace
