/** One small muted line in the middle of the whole area, for waiting and leaving states. */
export function CenteredMessage({ message }: { message: string }) {
  return <p className="flex h-full items-center justify-center text-sm text-muted-foreground">{message}</p>;
}
