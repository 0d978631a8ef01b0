// The console's latency tip and the port's hub position from a USB serial adapter's device entry,
// as its driver keeps it in the registry, in a test key put in place of HKEY_LOCAL_MACHINE.
#include "uLatencyTip.h"
#include "uPortWatch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One key per process: ctest runs the cases side by side in one Wine prefix.
const std::wstring kTestRoot =
    L"Software\\VemtraTests\\LatencyMachine" + std::to_wstring(GetCurrentProcessId());

class AdapterParameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestRoot.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &FRoot, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, FRoot), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(FRoot);
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot.c_str());
    }
    // A device instance's parameters: its port name and, when given, its latency timer.
    void Device(const std::wstring& instance, const wchar_t* port, std::optional<DWORD> timerMs)
    {
        const std::wstring path =
            L"SYSTEM\\CurrentControlSet\\Enum\\" + instance + L"\\Device Parameters";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(FRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                       static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
        if (timerMs)
            RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&*timerMs), sizeof(DWORD));
        RegCloseKey(key);
    }
    // A device instance's LocationInformation, on the instance's own key, of the given type.
    void Location(const std::wstring& instance, const wchar_t* text, DWORD type = REG_SZ)
    {
        const std::wstring path = L"SYSTEM\\CurrentControlSet\\Enum\\" + instance;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(FRoot, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, L"LocationInformation", 0, type,
                                 reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    HKEY FRoot = nullptr;
};

// The tip for the adapter left at 16 ms, under any name of its port; none for one lowered to
// 1 ms, for a port whose device has no timer, nor for a port no device names.
TEST_F(AdapterParameters, TipForA16MsTimerOnlyAboveTwoMs)
{
    Device(L"ACPI\\PNP0501\\1", L"COM1", std::nullopt);
    Device(L"USBBUS\\VID_0001+PID_0002+A1\\0000", L"COM7", 16);
    Device(L"USBBUS\\VID_0001+PID_0002+B2\\0000", L"COM8", 1);
    const struct {
        const char* port;
        std::optional<int> timer;
        bool tip;
    } cases[] = {
        {"COM7", 16, true},
        {"com7", 16, true},
        {"\\\\.\\COM7", 16, true},
        {"COM8", 1, false},
        {"COM1", std::nullopt, false},
        {"COM9", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<int> timer = PortLatencyTimerMs(c.port);
        EXPECT_EQ(timer, c.timer) << c.port;
        const std::optional<std::string> tip = LatencyTip(timer);
        EXPECT_EQ(tip.has_value(), c.tip) << c.port;
        if (tip) {
            EXPECT_NE(tip->find("16 ms"), std::string::npos) << *tip;
        }
    }
}

// Several ports: one line per timer value, naming its ports in the order given; none for the
// ports at 2 ms or less or without a timer.
TEST_F(AdapterParameters, SeveralPortsGetOneTipPerTimerValue)
{
    Device(L"USBBUS\\VID_0001+PID_0002+A1\\0000", L"COM7", 16);
    Device(L"USBBUS\\VID_0001+PID_0002+B2\\0000", L"COM8", 1);
    Device(L"USBBUS\\VID_0001+PID_0002+C3\\0000", L"COM10", 32);
    Device(L"USBBUS\\VID_0001+PID_0002+D4\\0000", L"COM11", 16);
    const std::vector<std::string> tips =
        PortsLatencyTips({"COM10", "COM7", "COM8", "COM9", "COM11"});
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0], "COM10: " + *LatencyTip(32));
    EXPECT_EQ(tips[1], "COM7, COM11: " + *LatencyTip(16));
    EXPECT_TRUE(PortsLatencyTips({"COM8", "COM9"}).empty());
}

// The hub position of the device entry that names the port, under any name of the port, and the
// latency timer read from the same entries. A port that only begins like another's name, a port
// no entry names, an entry without LocationInformation and one whose LocationInformation is not a
// REG_SZ give "" (a hub's own entry, which names no port, carries a position that no port may get).
TEST_F(AdapterParameters, HubPositionOfThePortsOwnEntry)
{
    Device(L"USBBUS\\VID_0001+PID_0002+A1\\0000", L"COM61", 16);
    Location(L"USBBUS\\VID_0001+PID_0002+A1\\0000", L"Port_#0003.Hub_#0002");
    Device(L"USBBUS\\VID_0001+PID_0002+B2\\0000", L"com62", 1);
    Location(L"USBBUS\\VID_0001+PID_0002+B2\\0000", L"Port_#0001.Hub_#0004");
    Device(L"USBBUS\\VID_0001+PID_0002+C3\\0000", L"COM63", 32);
    Device(L"USBBUS\\VID_0001+PID_0002+D4\\0000", L"COM64", std::nullopt);
    Location(L"USBBUS\\VID_0001+PID_0002+D4\\0000", L"Port_#0002.Hub_#0001", REG_EXPAND_SZ);
    Location(L"USBBUS\\ROOT_HUB30\\0000", L"Port_#0009.Hub_#0009");
    const struct {
        const char* port;
        const char* position;
        std::optional<int> timer;
    } cases[] = {
        {"COM61", "Port_#0003.Hub_#0002", 16},
        {"com61", "Port_#0003.Hub_#0002", 16},
        {"\\\\.\\COM61", "Port_#0003.Hub_#0002", 16},
        {"COM61:", "Port_#0003.Hub_#0002", 16},
        {"COM62", "Port_#0001.Hub_#0004", 1},
        {"COM63", "", 32},
        {"COM64", "", std::nullopt},
        {"COM6", "", std::nullopt},
        {"COM610", "", std::nullopt},
        {"COM65", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortHubPosition(c.port), c.position) << c.port;
        EXPECT_EQ(PortLatencyTimerMs(c.port), c.timer) << c.port;
    }
}

}  // namespace
