#!/usr/bin/env python3
"""Static mock-ups of the main window, to judge the pictures and colours.

Composes the background and logo renders with the window's texts, fields and
buttons drawn the way assets/style.qss describes them, and renders each tab
with rsvg-convert. It is a picture, not the window: the geometry below is the
layout suggested to the window code, and the styles are copied by hand.

Usage: scripts/preview-style.py [output folder]   (default build/preview)
Writes countdown.png, settings-locked.png, settings-open.png, help.png and
all.png (the four side by side).
"""

import base64
import pathlib
import subprocess
import sys
from xml.sax.saxutils import escape

ROOT = pathlib.Path(__file__).resolve().parent.parent
ASSETS = ROOT / "assets"

W, H = 414, 682
MAIN, SECONDARY, LIGHT = "#00609B", "#3A5464", "#93CBFF"
FONT = "宋体, SimSun, Noto Serif CJK SC, Noto Sans CJK SC"
FIELD_X, FIELD_W = 42, 330


def data_uri(path):
    return "data:image/png;base64," + base64.b64encode(path.read_bytes()).decode()


def text(x, y, s, size, color, anchor="start", weight="normal", opacity=1.0):
    # y is the middle of the line box, as Qt's vertical centring sees it:
    # the CJK faces have ascent 1.15 and descent 0.29 em
    baseline = y + 0.43 * size
    return (f'<text x="{x}" y="{baseline:.1f}" font-family="{FONT}" font-size="{size}" '
            f'font-weight="{weight}" fill="{color}" fill-opacity="{opacity}" '
            f'text-anchor="{anchor}">{escape(s)}</text>')


def rect(x, y, w, h, r, fill, stroke=None, stroke_w=2, dash=False, fill_opacity=1.0,
         stroke_opacity=1.0):
    s = (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}" '
         f'fill-opacity="{fill_opacity}"')
    if stroke:
        # Qt draws the border inside the widget rectangle
        i = stroke_w / 2
        s = (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}" '
             f'fill-opacity="{fill_opacity}"/>'
             f'<rect x="{x + i}" y="{y + i}" width="{w - 2 * i}" height="{h - 2 * i}" '
             f'rx="{r - i}" fill="none" stroke="{stroke}" stroke-width="{stroke_w}" '
             f'stroke-opacity="{stroke_opacity}"')
        if dash:
            s += f' stroke-dasharray="{stroke_w * 3} {stroke_w * 3}"'
    return s + "/>"


def field(y, placeholder, *, h=44, focused=False, disabled=False, value=None):
    if disabled:
        out = rect(FIELD_X, y, FIELD_W, h, 12, "#ECF3F8", SECONDARY, fill_opacity=150 / 255,
                   stroke_opacity=45 / 255)
        color, alpha = SECONDARY, 150 / 255
    else:
        out = rect(FIELD_X, y, FIELD_W, h, 12, "#FFFFFF", MAIN,
                   fill_opacity=1.0 if focused else 222 / 255,
                   stroke_opacity=1.0 if focused else 70 / 255)
        color, alpha = MAIN, 1.0
    if value is None:
        out += text(FIELD_X + 14, y + h / 2, placeholder, 16, color, opacity=alpha / 2)
    else:
        out += text(FIELD_X + 14, y + h / 2, value, 16, color, opacity=alpha)
    return out


def primary_button(y, label, disabled=False):
    if disabled:
        return (rect(FIELD_X, y, FIELD_W, 44, 12, SECONDARY, fill_opacity=30 / 255)
                + rect(FIELD_X, y, FIELD_W, 41, 12, SECONDARY, fill_opacity=40 / 255)
                + text(W / 2, y + 21, label, 17, SECONDARY, "middle", opacity=130 / 255))
    return (rect(FIELD_X, y, FIELD_W, 44, 12, "#004C7C")
            + rect(FIELD_X, y, FIELD_W, 41, 12, MAIN)
            + text(W / 2, y + 21, label, 17, "#FFFFFF", "middle"))


def chrome(selected):
    out = [f'<defs><clipPath id="window"><rect width="{W}" height="{H}" rx="18.4" ry="17"/>'
           f'</clipPath></defs>',
           f'<image x="0" y="0" width="{W}" height="{H}" preserveAspectRatio="none" '
           f'href="{data_uri(ASSETS / "background@2x.png")}"/>',
           f'<image x="5" y="5" width="40" height="40" href="{data_uri(ASSETS / "logo@2x.png")}"/>',
           text(52, 25, "Kelvara", 20, MAIN, weight="bold")]
    tab_w = W / 3
    for i, label in enumerate(["倒计时", "设置", "帮助"]):
        x = i * tab_w
        if i == selected:
            # the window's rounded corners clip the selected tab
            out.append(f'<rect x="{x}" y="{H - 36}" width="{tab_w}" height="36" fill="#FFFFFF" '
                       f'fill-opacity="{225 / 255}" clip-path="url(#window)"/>')
            out.append(f'<rect x="{x}" y="{H - 36}" width="{tab_w}" height="3" fill="{MAIN}"/>')
        out.append(text(x + tab_w / 2, H - 36 + 3 + 33 / 2, label, 16, MAIN, "middle",
                        weight="bold" if i == selected else "normal"))
    return out


def wrap(s, per_line):
    return [s[i:i + per_line] for i in range(0, len(s), per_line)]


def countdown():
    out = chrome(0)
    out.append(text(FIELD_X, 75, "距离今天关机时间还有(分:秒)：", 15, SECONDARY))
    out.append(text(W / 2, 200, "120:00", 100, MAIN, "middle"))
    out.append(field(312, "在这输入密码停止关机"))
    bx, by = FIELD_X + FIELD_W - 6 - 62, 318
    out.append(rect(bx, by, 62, 32, 9, "#E4F2FE", MAIN, 1, stroke_opacity=70 / 255))
    out.append(text(bx + 31, by + 16, "暂停", 15, MAIN, "middle"))
    out.append(primary_button(372, "开始倒计时"))
    note = "注意：当天关机时间是累计的，重启也不会失效。请及时保存你的工作，本程序到时将强制关机。"
    for i, line in enumerate(wrap(note, 25)):
        out.append(text(18, 610 + i * 21, line, 15, SECONDARY))
    return out


def settings(unlocked, popup):
    out = chrome(1)
    out.append(field(66, "在这输入密码开启设置", value="●●●●●●" if unlocked else None,
                     focused=False))
    out.append(text(FIELD_X, 143, "关机时间(分)：", 15, SECONDARY))
    y = 168
    if unlocked:
        out.append(rect(FIELD_X, y, FIELD_W, 150, 16, "#FFFFFF", MAIN, fill_opacity=222 / 255,
                        stroke_opacity=110 / 255))
        out.append(text(W / 2, y + 75, "120", 100, MAIN, "middle"))
        arrow = (MAIN, 1.0)
    else:
        out.append(rect(FIELD_X, y, FIELD_W, 150, 16, "#E4EDF4", SECONDARY, dash=True,
                        fill_opacity=150 / 255, stroke_opacity=90 / 255))
        out.append(text(W / 2, y + 75, "120", 100, SECONDARY, "middle", opacity=165 / 255))
        arrow = (SECONDARY, 80 / 255)
    out.append(text(FIELD_X + FIELD_W - 10 - 20, y + 75, "▼", 16, arrow[0], "middle",
                    opacity=arrow[1]))
    out.append(text(FIELD_X, 351, "设置新密码：", 15, SECONDARY))
    out.append(field(376, "在这输入新密码", disabled=not unlocked, focused=unlocked))
    out.append(field(432, "再次输入新密码", disabled=not unlocked))
    out.append(primary_button(496, "保存", disabled=not unlocked))
    if popup:
        py = y + 150 - 1
        out.append(rect(FIELD_X, py, W - 83, 355, 14, MAIN))
        for i, label in enumerate(["30", "45", "60", "75", "90", "105", "120"]):
            iy = py + 2 + i * 50
            hover = i == 2
            if hover:
                out.append(rect(FIELD_X + 4, iy, W - 83 - 8, 50, 10, "#FFFFFF",
                                fill_opacity=36 / 255))
            out.append(text(FIELD_X + (W - 83) / 2, iy + 25, label, 40,
                            "#FFFFFF" if hover else LIGHT, "middle",
                            opacity=1.0 if hover else 225 / 255))
    return out


def help_page():
    out = chrome(2)
    lines = ["概述", "本软件用途：防止少儿长时间使用电脑。", "", "初始密码", "580917", "",
             "版本", "2.1"]
    for i, line in enumerate(lines):
        out.append(text(34, 80 + i * 22, line, 15, SECONDARY))
    y = 580
    out.append(rect(FIELD_X, y, FIELD_W, 44, 12, "#FFFFFF", MAIN, fill_opacity=170 / 255,
                    stroke_opacity=70 / 255))
    out.append(text(W / 2, y + 22, "更多我的软件 →", 15, MAIN, "middle"))
    return out


def render(name, parts, out_dir):
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
           f'viewBox="0 0 {W} {H}">' + "".join(parts) + "</svg>")
    svg_path = out_dir / f"{name}.svg"
    svg_path.write_text(svg, encoding="utf-8")
    png = out_dir / f"{name}.png"
    subprocess.run(["rsvg-convert", "-b", "#7F8C96", "-o", str(png), str(svg_path)], check=True)
    return png


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "preview"
    out_dir.mkdir(parents=True, exist_ok=True)
    pngs = [render("countdown", countdown(), out_dir),
            render("settings-locked", settings(False, False), out_dir),
            render("settings-open", settings(True, True), out_dir),
            render("help", help_page(), out_dir)]
    subprocess.run(["convert", *map(str, pngs), "-bordercolor", "#7F8C96", "-border", "8",
                    "+append", str(out_dir / "all.png")], check=True)
    print(out_dir / "all.png")


if __name__ == "__main__":
    main()
