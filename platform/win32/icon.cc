/*
 * Loads the program's own icon resource at a requested size and reads its colour and mask bitmaps
 * as 32-bit pixel arrays. load_own_icon gets the icon and its ICONINFO, and Win32Icon takes
 * ownership of both and frees them on destruction. Each read converts a bitmap through the
 * screen's device context with GetDIBits.
 */
#include "platform/icon.h"

#include <windows.h>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

class Win32Icon final : public LoadedIcon {
 public:
  Win32Icon(HICON icon, ICONINFO info, int width, int height)
      : icon_(icon), info_(info), width_(width), height_(height) {}
  // GetIconInfo creates the bitmaps in ICONINFO, and the caller must delete them along with the
  // icon.
  ~Win32Icon() override {
    if (info_.hbmColor) DeleteObject(info_.hbmColor);
    if (info_.hbmMask) DeleteObject(info_.hbmMask);
    DestroyIcon(icon_);
  }
  Win32Icon(const Win32Icon&) = delete;
  Win32Icon& operator=(const Win32Icon&) = delete;

  bool has_color() const override { return info_.hbmColor != nullptr; }
  common::Result<std::vector<std::uint8_t>> read_color() override {
    if (!info_.hbmColor) return common::fail("the icon has no colour bitmap");
    return read(info_.hbmColor);
  }
  common::Result<std::vector<std::uint8_t>> read_mask() override { return read(info_.hbmMask); }

 private:
  // 32-bit pixels, top row first (a negative height asks for top-down rows).
  common::Result<std::vector<std::uint8_t>> read(HBITMAP bitmap) const {
    // Four bytes per pixel, so a 32 by 32 icon needs 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    if (!dc) return common::fail(system_error_text(GetLastError()));
    const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height_), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // Any row count other than the height is a failure, including 0 when GetDIBits fails outright.
    if (rows != height_) return common::fail("reading the icon bitmap gave " + std::to_string(rows) + " rows");
    return pixels;
  }

  HICON icon_;
  ICONINFO info_;
  int width_;
  int height_;
};

}  // namespace

// Reports the system's standard icon width and height.
IconMetrics standard_icon_size() { return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)}; }

common::Result<std::unique_ptr<LoadedIcon>> load_own_icon(int resource_id, int width, int height) {
  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return common::fail(system_error_text(GetLastError()));
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(resource_id), IMAGE_ICON, width, height, 0));
  if (!icon) return common::fail(system_error_text(GetLastError()));
  ICONINFO info{};
  // No Win32Icon owns the icon yet, so it is destroyed here before the failure is returned.
  if (!GetIconInfo(icon, &info)) {
    const DWORD error = GetLastError();
    DestroyIcon(icon);
    return common::fail(system_error_text(error));
  }
  return std::unique_ptr<LoadedIcon>(new Win32Icon(icon, info, width, height));
}

}  // namespace platform
