#pragma once

// Names of the platform plug-ins and of their channels and methods: the contract between the
// native halves in the host (runner/plugins) and App's typed wrappers (app/platform).

namespace engine::channels {

// Plug-in names, also their channel names.
inline constexpr const char* kConnectivity = "kestrova/connectivity";
inline constexpr const char* kWindowSize = "kestrova/window_size";
inline constexpr const char* kDeviceInfo = "kestrova/device_info";
inline constexpr const char* kMouseCursor = "kestrova/mouse_cursor";
inline constexpr const char* kNetworkInfo = "kestrova/network_info";
inline constexpr const char* kPackageInfo = "kestrova/package_info";
inline constexpr const char* kAppDirectories = "kestrova/app_directories";
inline constexpr const char* kPreferences = "kestrova/preferences";
inline constexpr const char* kUrlLauncher = "kestrova/url_launcher";
// Engine services beside the nine plug-ins.
inline constexpr const char* kClipboard = "kestrova/clipboard";
inline constexpr const char* kSecureStore = "kestrova/secure_store";

namespace connectivity {
// → QStringList of active link kinds: "ethernet", "wifi", "other"; "none" alone when offline.
inline constexpr const char* kCheck = "check";
// Notification with the same list whenever it changes.
inline constexpr const char* kChanged = "connectivityChanged";
}  // namespace connectivity

namespace window_size {
// {"width": double, "height": double} → null
inline constexpr const char* kSetMinWindowSize = "setMinWindowSize";
// → {"width", "height"} of the window's current size
inline constexpr const char* kGetWindowSize = "getWindowSize";
}  // namespace window_size

namespace device_info {
// → {"systemGUID": text or null, "computerName", "hostName", "kernelVersion", "osRelease",
//    "productName", "cpuArchitecture"}
inline constexpr const char* kDeviceInfo = "deviceInfo";
}  // namespace device_info

namespace mouse_cursor {
// {"kind": "basic" | "click" | "text" | "forbidden" | "grab" | "grabbing" | "move" |
//  "resizeUpLeftDownRight" | "resizeUpRightDownLeft" | "resizeLeftRight" | "resizeUpDown" |
//  "precise" | "none"} → null
inline constexpr const char* kActivateSystemCursor = "activateSystemCursor";
}  // namespace mouse_cursor

namespace network_info {
// → text or null
inline constexpr const char* kWifiName = "wifiName";
inline constexpr const char* kWifiIPv4 = "wifiIPv4";
inline constexpr const char* kWifiIPv6 = "wifiIPv6";
}  // namespace network_info

namespace package_info {
// → {"appName", "packageName", "version", "buildNumber"}
inline constexpr const char* kGetAll = "getAll";
}  // namespace package_info

namespace app_directories {
// → absolute path text (the folder exists), or an error
inline constexpr const char* kTemporary = "getTemporaryDirectory";
inline constexpr const char* kApplicationSupport = "getApplicationSupportDirectory";
inline constexpr const char* kApplicationDocuments = "getApplicationDocumentsDirectory";
inline constexpr const char* kApplicationCache = "getApplicationCacheDirectory";
}  // namespace app_directories

namespace preferences {
// → map of every stored key to its value; error "unreadable" when the store cannot be read
inline constexpr const char* kGetAll = "getAll";
// {"key", "value"} → true; error "unwritable" when the write did not reach the store
inline constexpr const char* kSetInt = "setInt";
inline constexpr const char* kSetString = "setString";
inline constexpr const char* kSetBool = "setBool";
inline constexpr const char* kSetDouble = "setDouble";
// {"key"} → true
inline constexpr const char* kRemove = "remove";
}  // namespace preferences

namespace url_launcher {
// {"url"} → bool
inline constexpr const char* kCanLaunch = "canLaunch";
inline constexpr const char* kLaunch = "launch";
}  // namespace url_launcher

namespace clipboard {
// → text or null
inline constexpr const char* kGetText = "getText";
// {"text"} → null
inline constexpr const char* kSetText = "setText";
}  // namespace clipboard

namespace secure_store {
// {"key"} → text, or null when nothing is stored under the key
inline constexpr const char* kRead = "read";
// {"key", "value"} → null
inline constexpr const char* kWrite = "write";
// {"key"} → null
inline constexpr const char* kDelete = "delete";
// Error code when no keychain can be reached: nothing is read or kept.
inline constexpr const char* kUnavailable = "unavailable";
}  // namespace secure_store

}  // namespace engine::channels
