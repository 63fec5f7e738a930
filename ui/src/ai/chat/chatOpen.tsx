// Whether the chat panel is open, its width, and the header's toggle button.
import { MessageCircle } from "lucide-react";
import { Button } from "@/components/Button";
import { settingsStore, type SettingsStore } from "@/settings/settingsStore";
import { useSettingOf } from "@/settings/useSetting";
import { logger } from "@/lib/logger";

const warn = (error: unknown) => logger.warn("chat panel setting not saved", { error: String(error) });

export function useAiChatOpen(store: SettingsStore = settingsStore) {
  const open = useSettingOf(store, "aiChatOpen");
  return {
    open,
    toggle: () => void store.updateSettings((s) => ({ ...s, aiChatOpen: !s.aiChatOpen })).catch(warn),
    close: () => void store.updateSettings((s) => ({ ...s, aiChatOpen: false })).catch(warn),
  };
}

export function ChatToggleButton({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <Button
      variant={open ? "outline" : "ghost"}
      size="sm"
      className="gap-1.5"
      aria-pressed={open}
      title={open ? "Hide AI chat" : "Ask the AI about these translations"}
      onClick={onToggle}
    >
      <MessageCircle className="h-4 w-4" aria-hidden="true" />
      Chat
    </Button>
  );
}
