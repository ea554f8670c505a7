#!/usr/bin/env python3
"""Writes the AR scene "Scene/main_2018" from the scenic-spot catalogue.

The scene is authored content: this script lays out its 43 image targets (each with its plane
and title), the name labels under Canvas/ScenicImage, the tagged models holder, the AR camera
and the user interface, and writes content/scenes/Scene/main_2018.json. Run it again after
changing the layout; the JSON it writes is what the app loads and what is committed.

    tools/authoring/make_ar_scene.py [--spots FILE] [--out SCENES]    (--help: this text; nothing is written)

--spots names the list of spots (a city file, or content/democity/spots.json, the default:
"spots" with each spot's "key" and "name", in order); --out the scene folder (content/scenes by
default), which gets Scene/main_2018.json and the catalogue the app reads, catalogue.json.
"""
import argparse
import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SPOTS = os.path.join(ROOT, "content", "democity", "spots.json")
SCENES = os.path.join(ROOT, "content", "scenes")
SCENE = os.path.join("Scene", "main_2018.json")

UI_LAYER = 5


def rect(size=None, pos=None, anchor_min=None, anchor_max=None, pivot=None, stretch=False):
    fields = {}
    if stretch:
        fields.update({"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]})
    if anchor_min is not None:
        fields["anchorMin"] = anchor_min
    if anchor_max is not None:
        fields["anchorMax"] = anchor_max
    if pivot is not None:
        fields["pivot"] = pivot
    if size is not None:
        fields["sizeDelta"] = size
    if pos is not None:
        fields["anchoredPosition"] = pos
    return {"type": "LayoutRect", "fields": fields}


def image(sprite, **fields):
    f = {"sprite": sprite}
    f.update(fields)
    return {"type": "UIImage", "fields": f}


def text(value, size=24, **fields):
    f = {"text": value, "fontSize": size}
    f.update(fields)
    return {"type": "Text", "fields": f}


def ref(path, component=None):
    r = {"ref": path}
    if component:
        r["component"] = component
    return r


def button(target, component, op, arg=None):
    b = {"target": ref(target, component), "op": op}
    if arg is not None:
        b["arg"] = arg
    return {"type": "Button", "fields": {"onClick": [b]}}


def node(name, components=(), children=(), **extra):
    n = {"name": name}
    n.update(extra)
    if components:
        n["components"] = list(components)
    if children:
        n["children"] = list(children)
    return n


def image_target(key):
    # A printed target lies in its own x-z plane; the tracker places and turns it. Its plane is
    # the tap area (the collider) and the picture drawn over the print (on the collider's top).
    return node(key, [{"type": "ImageTarget", "fields": {"trackerName": key}}], [
        node(key + "_plane", [
            {"type": "BoxCollider", "fields": {"size": [250, 2, 180]}},
            {"type": "SpritePlane", "fields": {"sprite": "ui_plane", "center": [0, 1, 0], "size": [250, 180]}},
        ], position=[0, 1, 0], active=False),
        node("Title", position=[-110, 0, 80]),
    ])


def name_label(key, name):
    return node(key, [
        rect(size=[360, 48], pivot=[0, 0.5]),
        image("ui_panel", color=[0, 0, 0, 0.55], raycastTarget=False),
        text(name, 26, color=[1, 1, 1, 1]),
    ], active=False, layer=UI_LAYER)


def startup():
    """The start-up picture: the start scene's gradient with its title and subtitle as texts, so
    that they keep their shape on a screen of any shape (the gradient stretches freely)."""
    return node("Startup", [rect(stretch=True), image("ui_startup", raycastTarget=False),
                            {"type": "BackgroundControl", "enabled": False}], [
        node("Title", [rect(size=[1400, 130], pos=[0, 50]), text("南宁 · AR 导览", 96, color=[1, 1, 1, 1])]),
        node("Subtitle", [rect(size=[1400, 70], pos=[0, -85]),
                          text("扫描景点图片，开启一段旅程", 44, color=[0.784, 0.863, 1, 1])]),
    ])


def privacy_ui():
    """The consent panel of the AR scene: shown only when consent was never given."""
    p = "Canvas/Privacy"
    return node("Privacy", [
        rect(stretch=True),
        {"type": "PrivacyControl", "fields": {
            "backgroundControl": ref("Canvas/Startup", "BackgroundControl"),
            "bg": ref(p + "/Bg"),
            "content": ref(p + "/Consent"),
            "detail": ref(p + "/Detail"),
            "rightBottomBtn": ref(p + "/AgreementButton"),
            "noPermission": ref(p + "/NoPermission"),
        }},
    ], [
        node("Bg", [rect(stretch=True), image("ui_panel", color=[0, 0, 0, 0.6])], active=False),
        node("Consent", [rect(size=[900, 520]), image("ui_dialog")], [
            node("Title", [rect(size=[800, 60], pos=[0, 200]), text("用户协议与隐私政策", 36)]),
            node("Summary", [rect(size=[800, 240], pos=[0, 30]),
                             text("使用前请阅读并同意《用户协议》和《隐私政策》。摄像头画面只在本机处理，不会上传或保存。", 24)]),
            node("Decline", [rect(size=[240, 80], pos=[-180, -190]), image("ui_decline"),
                             button(p, "PrivacyControl", "HandleCancel")]),
            node("Agree", [rect(size=[240, 80], pos=[180, -190]), image("ui_agree"),
                           button(p, "PrivacyControl", "HandleConfirm")]),
        ], active=False),
        node("Detail", [rect(stretch=True), image("ui_dialog")], [
            node("Text", [rect(stretch=True), text(
                "用户协议：本应用为城市景点 AR 导览，景点内容来自导览服务器并保存在本机。\n"
                "隐私政策：摄像头只用于在本机识别景点图片；本机只保存是否同意本协议、是否拒绝摄像头权限和已下载的景点内容。", 22)]),
            node("Back", [rect(size=[160, 72], anchor_min=[0.5, 0], anchor_max=[0.5, 0], pos=[0, 60]),
                          image("ui_back"), button(p, "PrivacyControl", "HandleBack")]),
        ], active=False),
        node("AgreementButton", [
            rect(size=[240, 60], anchor_min=[1, 0], anchor_max=[1, 0], pivot=[1, 0], pos=[-20, 20]),
            image("ui_privacy"), button(p, "PrivacyControl", "HandleClickXieyiAndZhengce"),
        ], active=False),
        node("NoPermission", [rect(size=[900, 400]), image("ui_dialog")], [
            node("Text", [rect(size=[820, 200], pos=[0, 60]),
                          text("没有摄像头权限，无法识别景点图片。请在系统设置中允许使用摄像头。", 26)]),
            node("AskAgain", [rect(size=[240, 72], pos=[0, -120]), image("ui_ask"),
                              button(p, "PrivacyControl", "FastAndroidPermission")]),
        ], active=False),
    ], layer=UI_LAYER)


APP = "App"  # the object with UIControl and GesturesLogin


def app_button(name, op, sprite, size, pos, anchor=None, active=True, arg=None, pivot=None):
    comps = [rect(size=size, pos=pos, anchor_min=anchor, anchor_max=anchor, pivot=pivot), image(sprite),
             button(APP, "UIControl", op, arg)]
    return node(name, comps, active=active)


def scenic_list(spots):
    """The scenic-spot list: a scroll view of toggles in one group, named by their keys."""
    entry_h = 84
    entries = []
    for i, s in enumerate(spots):
        entries.append(node(s["key"], [
            rect(size=[440, entry_h - 8], anchor_min=[0.5, 1], anchor_max=[0.5, 1], pivot=[0.5, 1],
                 pos=[0, -8 - i * entry_h]),
            image("ui_entry"),
            {"type": "Toggle", "fields": {
                "group": ref("Canvas/ScenicList"),
                "onValueChanged": [{"target": ref(APP, "UIControl"), "op": "WebPlay"}],
            }},
        ], [node("Label", [rect(stretch=True), text(s["name"], 24, color=[1, 1, 1, 1])])]))
    return node("ScenicList", [
        rect(size=[480, 900], anchor_min=[1, 0.5], anchor_max=[1, 0.5], pivot=[1, 0.5], pos=[-20, -40]),
        image("ui_panel", color=[0, 0, 0, 0.5]),
        {"type": "ToggleGroup", "fields": {"allowSwitchOff": True}},
        {"type": "ScrollView", "fields": {"content": ref("Canvas/ScenicList/Content", "LayoutRect")}},
    ], [
        node("Content", [rect(size=[460, 8 + len(spots) * entry_h], anchor_min=[0.5, 1], anchor_max=[0.5, 1],
                              pivot=[0.5, 1])], entries),
    ], active=False)


def app_ui(spots):
    """The AR view's controls, panels and the guide character, below the canvas."""
    c = "Canvas/"
    single = [
        app_button("Panorama", "OnWebViewBtn", "ui_panorama", [160, 72], [-440, 70], [0.5, 0], active=False),
        app_button("Abstract", "PlayAbstract", "ui_abstract", [160, 72], [-260, 70], [0.5, 0], active=False),
        app_button("Model", "OnShowModel", "ui_model", [160, 72], [-80, 70], [0.5, 0], active=False),
        app_button("Fireworks", "PlayYanHua", "ui_yanhua_off", [160, 72], [100, 70], [0.5, 0], active=False),
        app_button("Narration", "PlayerAudio", "ui_audio_off", [160, 72], [280, 70], [0.5, 0], active=False),
    ]
    return [
        node("SceneNames", [rect(size=[520, 64], anchor_min=[0.5, 1], anchor_max=[0.5, 1], pos=[0, -50]),
                            image("ui_panel", color=[0, 0, 0, 0.4], raycastTarget=False),
                            text("南宁 · AR 导览  扫描景点图片", 28, color=[1, 1, 1, 1])]),
        node("FullScreen", [rect(stretch=True)]),
        # The embedded panorama's frame: 70 % of the canvas (the anchors give what
        # InitWebViewerBoder sets, so the frame keeps its share when the screen changes size).
        # The page's rectangle and the maximise control lie in it and move with it when the list
        # opens; the control sits below the frame's right corner, clear of the list's button.
        node("Border", [rect(pos=[0, 0], anchor_min=[0.15, 0.15], anchor_max=[0.85, 0.85], size=[0, 0]),
                        image("ui_border", raycastTarget=False), {"type": "InitWebViewerBoder"}], [
            node("WebContent", [rect(stretch=True, size=[-44, -36])]),
            node("MaxWeb", [rect(size=[140, 64], anchor_min=[1, 0], anchor_max=[1, 0], pivot=[1, 1], pos=[0, -10]),
                            image("ui_maximize"), button(APP, "UIControl", "OnFullScreen")], active=False),
        ]),
        node("Info", [rect(size=[1100, 640], pos=[0, 40]), image("ui_panel")], [
            node("Viewport", [rect(size=[1040, 560])], [
                node("Content", [rect(size=[1040, 1200], anchor_min=[0.5, 1], anchor_max=[0.5, 1], pivot=[0.5, 1])], [
                    node("Abstract", [rect(stretch=True), text("", 28)]),
                ]),
            ]),
        ], active=False),
        node("ModelName", [rect(size=[600, 60], anchor_min=[0, 1], anchor_max=[0, 1], pivot=[0, 1], pos=[40, -40]),
                           text("", 34, color=[1, 1, 1, 1])]),
        # The spot's picture, beside the panorama's frame (left of it): the picture is set to its
        # own size when it arrives, so the holder's scale fits it into the margin.
        node("Picture", [rect(size=[0, 0], anchor_min=[0, 0.5], anchor_max=[0, 0.5], pivot=[0, 0.5], pos=[12, 0])], [
            node("ModelImage", [rect(size=[600, 400], anchor_min=[0, 0.5], anchor_max=[0, 0.5], pivot=[0, 0.5]),
                                image("ui_panel", raycastTarget=False)], active=False),
        ], scale=[0.5, 0.5, 1]),
        node("Loading", [rect(size=[400, 80]), image("ui_panel", color=[0, 0, 0, 0.6]),
                         text("模型加载中……", 30, color=[1, 1, 1, 1])], active=False),
        node("SinglePanel", [rect(stretch=True)], single),
        app_button("CloseModelView", "OnBackBtn", "ui_close", [160, 72], [-100, -60], [1, 1], active=False),
        # Its place is the point of its lower edge, so that open (moved left, over the panorama's
        # frame) it stays above the frame.
        app_button("ListButton", "OnScrollViewBtn", "ui_list_closed", [200, 72], [-135, -135], [1, 1],
                   pivot=[0.5, 0]),
        app_button("BackButton", "OnBackBtn", "ui_back", [160, 72], [110, -60], [0, 1], active=False),
        app_button("QuitButton", "OnQuitBtn", "ui_quit", [160, 72], [110, 60], [0, 0]),
        scenic_list(spots),
        node("Wawa", [rect(size=[200, 260], anchor_min=[0, 0], anchor_max=[0, 0], pivot=[0, 0], pos=[40, 160]),
                      image("wawa_huishou_0", raycastTarget=False),
                      {"type": "FrameAnimation", "fields": {
                          "huishou": ["wawa_huishou_%d" % i for i in range(8)],
                          "jieshuo": ["wawa_jieshuo_%d" % i for i in range(6)],
                      }}]),
    ]


def app_object():
    c = "Canvas/"
    single = [ref(c + "SinglePanel/" + n) for n in ("Panorama", "Abstract", "Model", "Fireworks", "Narration")]
    return node(APP, [
        {"type": "AudioSource", "fields": {"clip": "click"}},
        {"type": "UIControl", "fields": {
            "quitBtn": ref(c + "QuitButton"),
            "backBtn": ref(c + "BackButton"),
            "scrollviewBtn": ref(c + "ListButton"),
            "scrollviewSP": ["ui_list_closed", "ui_list_open"],
            "scrollviewer": ref(c + "ScenicList"),
            "border": ref(c + "Border"),
            "info": ref(c + "Info"),
            "Abstract_Text": ref(c + "Info/Viewport/Content/Abstract", "Text"),
            "contentViewbox": ref(c + "Info/Viewport/Content", "LayoutRect"),
            "Model_Name": ref(c + "ModelName", "Text"),
            "Model_Image": ref(c + "Picture/ModelImage", "UIImage"),
            "yanhua": {"template": "Fireworks"},
            "yanhuBtn": ref(c + "SinglePanel/Fireworks", "Button"),
            "yanhuaUI": ["ui_yanhua_off", "ui_yanhua_on"],
            "gesturesLogin": ref(APP, "GesturesLogin"),
            "jieshuowawa": ref(c + "Wawa", "FrameAnimation"),
            "InfoAudio": ref("NarrationAudio", "AudioSource"),
            "AudioBtn": ref(c + "SinglePanel/Narration", "Button"),
            "Audio_UI": ["ui_audio_on", "ui_audio_off"],
            "MaxWeb": ref(c + "Border/MaxWeb"),
            "webContentViewbox": ref(c + "Border/WebContent", "LayoutRect"),
            "fullScreenViewbox": ref(c + "FullScreen", "LayoutRect"),
        }},
        {"type": "GesturesLogin", "fields": {
            "closeModelViewButton": ref(c + "CloseModelView"),
            "UIList": single,
            "Model_Image": ref(c + "Picture/ModelImage", "UIImage"),
            "audioSource": ref(APP, "AudioSource"),
            "uiControl": ref(APP, "UIControl"),
            "loadingUI": ref(c + "Loading"),
            "sceneNames": ref(c + "SceneNames"),
        }},
    ])


def fireworks():
    """The fireworks effect: a burst of sparks that tilt in as they appear."""
    sparks = []
    for i in range(8):
        angle = i * 45
        sparks.append(node("Spark%d" % i, [{"type": "AppearAnimation"}], position=[0, 0, 0],
                           rotation=[0, angle, 0]))
    return node("Fireworks", [{"type": "SparkBurst"}], sparks)


def build(spots):
    keys = [s["key"] for s in spots]
    targets = node("ImageTarget", children=[image_target(k) for k in keys])
    camera = node("ARCamera", [
        {"type": "Camera", "fields": {"fieldOfView": 60, "nearClipPlane": 1, "farClipPlane": 20000}},
        {"type": "ArCamera"},
        {"type": "CameraFly"},
    ], tag="MainCamera")
    models = node("ParentOfModels", tag="ParentOfModels")
    canvas = node("Canvas", [{"type": "Canvas"}, rect(stretch=True)], [
        node("ScenicImage", [rect(stretch=True)], [name_label(s["key"], s["name"]) for s in spots]),
        node("ScanTip", [rect(size=[480, 120], anchor_min=[0.5, 0], anchor_max=[0.5, 0], pos=[0, 140]),
                         image("ui_scan_tip", raycastTarget=False),
                         {"type": "TIPControl", "fields": {"ScannerGO": ref("Canvas/Scanner")}}]),
        node("Scanner", [rect(size=[600, 600]), image("ui_scanner", raycastTarget=False)]),
        *app_ui(spots),
        privacy_ui(),
        startup(),
    ], layer=UI_LAYER)
    return {
        "format": "guide-scene",
        "version": 1,
        "name": "Scene/main_2018",
        "comment": "Written by tools/authoring/make_ar_scene.py from the scenic-spot catalogue.",
        "templates": {"Fireworks": fireworks()},
        "objects": [
            node("EventSystem", [{"type": "UIEventSystem"}]),
            camera,
            targets,
            models,
            canvas,
            app_object(),
            node("NarrationAudio", [{"type": "AudioSource"}]),
            node("Ambient", [{"type": "AudioSource", "fields": {"clip": "ambient", "volume": 0.3}},
                             {"type": "TriggerSound", "fields": {"waitTime": 8}}]),
        ],
    }


def catalogue(doc, spots):
    """The scenic-spot catalogue: the spots' keys and names in order, and the city's name."""
    return {
        "format": "guide-catalogue",
        "version": 1,
        "city": doc.get("name", ""),
        "spots": [{"key": s["key"], "name": s["name"]} for s in spots],
    }


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(prog="make_ar_scene.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--spots", default=SPOTS, help="the list of spots (default content/democity/spots.json)")
    parser.add_argument("--out", default=SCENES, help="the scene folder (default content/scenes)")
    args = parser.parse_args()
    with open(args.spots, encoding="utf-8") as f:
        doc = json.load(f)
    spots = doc["spots"]
    scene = build(spots)
    out = os.path.join(args.out, SCENE)
    write_json(out, scene)
    write_json(os.path.join(args.out, "catalogue.json"), catalogue(doc, spots))
    print("wrote", os.path.relpath(out), "with", len(spots), "targets, and its catalogue")


if __name__ == "__main__":
    main()
