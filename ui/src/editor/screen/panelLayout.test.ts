import { panelToClose, panelsMaxWidth, type PanelsState } from "./panelLayout";

// The filter panel is 256 px wide: the room beside a 240 px grid is the window's width less 496.
const roomAt = (windowWidth: number) => windowWidth - 256 - 240;

describe("panelToClose", () => {
  const both: Omit<PanelsState, "room" | "lastOpened"> = { detailsOpen: true, chatOpen: true, chatWidth: 380 };
  it.each<[string, Partial<PanelsState>, "details" | "chat" | null]>([
    ["1280 px, both fit", { room: roomAt(1280), lastOpened: "chat" }, null],
    ["1280 px, a wide chat opened last: the details panel closes", { room: roomAt(1280), chatWidth: 600, lastOpened: "chat" }, "details"],
    ["1024 px, chat opened last: the details panel closes", { room: roomAt(1024), lastOpened: "chat" }, "details"],
    ["1024 px, details opened last: the chat narrows to 240", { room: roomAt(1024), lastOpened: "details" }, null],
    ["1000 px, details opened last: the chat can't narrow enough and closes", { room: roomAt(1000), lastOpened: "details" }, "chat"],
    ["800 px, chat opened last: the details panel closes", { room: roomAt(800), lastOpened: "chat" }, "details"],
    ["800 px, details opened last: the chat closes", { room: roomAt(800), lastOpened: "details" }, "chat"],
    ["800 px, the chat alone narrows", { room: roomAt(800), detailsOpen: false, lastOpened: "details" }, null],
    ["800 px, the details panel alone fits", { room: roomAt(800), chatOpen: false, lastOpened: "chat" }, null],
    ["600 px, a panel alone never closes", { room: roomAt(600), chatOpen: false, lastOpened: "chat" }, null],
  ])("%s", (_name, change, expected) => {
    expect(panelToClose({ ...both, room: 0, lastOpened: "chat", ...change })).toBe(expected);
  });
});

describe("panelsMaxWidth", () => {
  it.each([
    [784, 784],
    [10, 36],
    [-200, 36],
  ])("room %i gives %i", (room, max) => {
    expect(panelsMaxWidth(room)).toBe(max);
  });
});
