/** Stands in for a screen that is not part of the app yet. */
export function NotAvailableYet() {
  return <p className="p-8 text-sm text-muted-foreground">Not available yet</p>;
}

export const component = NotAvailableYet;
