#pragma once

#include "budget/ParentPassword.h"

#include <array>
#include <string>

namespace kelvara::ui::texts {

// Every fixed text of the main window, shared by the toolkit realisations.
inline constexpr const char* kCaption = "Kelvara";
inline constexpr const char* Text_title = "Kelvara";
inline constexpr const char* TabItem1 = "倒计时";
inline constexpr const char* TabItem2 = "设置";
inline constexpr const char* TabItem4 = "帮助";

inline constexpr const char* Text_attention =
    "注意：当天关机时间是累计的，重启也不会失效。请及时保存你的工作，本程序到时将强制关机。";
inline constexpr const char* List1_1 = "距离今天关机时间还有(分:秒)：";
inline constexpr const char* Text_time = "120:00";
inline constexpr const char* Edit_code_prompt = "在这输入密码停止关机";
inline constexpr const char* Edit_code_Button = "暂停";
inline constexpr const char* Button_begin = "开始倒计时";

inline constexpr const char* Edit_code_set_prompt = "在这输入密码开启设置";
inline constexpr const char* List2_2 = "关机时间(分)：";
inline constexpr const char* Edit_time = "120";
inline constexpr const char* Edit_time_Button = "▲";
inline constexpr std::array<const char*, 7> ListBox_menu = {"30", "45", "60", "75", "90", "105", "120"};
inline constexpr const char* List2_4 = "设置新密码：";
inline constexpr const char* Edit_code_new1_prompt = "在这输入新密码";
inline constexpr const char* Edit_code_new2_prompt = "再次输入新密码";
inline constexpr const char* Button_save = "保存";

// The countdown's caption and text for an account the parent exempted, and the icon's hint.
inline constexpr const char* List1_1_exempt = "这个账户没有时间限制";
inline constexpr const char* Text_time_exempt = "不限时";
inline constexpr const char* kExemptHint = "Kelvara：这个账户没有时间限制";

// The tray icon's menu, and what the guard answers the child's request with.
inline constexpr const char* MenuItem_ask = "申请更多时间";
inline constexpr const char* kNoticeCaption = "提示";
inline constexpr const char* kAsked = "已向家长申请更多时间，请等待回复";
inline constexpr const char* kAskedTooSoon = "刚刚申请过，请过几分钟再试";
inline constexpr const char* kNoGuardToAsk = "没有找到 Kelvara 守护服务，无法申请";
inline constexpr const char* kAskRefused = "家长没有同意";
inline std::string timeGiven(int minutes) {
  return "家长多给了" + std::to_string(minutes) + "分钟";
}

inline constexpr const char* Button_moresoft = "更多我的软件 →";
// When no program opens the maker's page.
inline std::string cannotOpenPage(const std::string& url) {
  return std::string("无法打开页面：") + url;
}

// The help page, one line each; the initial password comes from the installation.
inline std::string helpText(const std::string& initialPassword, const std::string& version) {
  return std::string("概述\n本软件用途：防止少儿长时间使用电脑。\n\n初始密码\n") + initialPassword +
         "\n\n版本\n" + version;
}

// Digits only, at most this many.
inline constexpr int kPasswordLength = static_cast<int>(kParentPasswordDigits);
inline constexpr int kBudgetLength = 3;

}  // namespace kelvara::ui::texts
