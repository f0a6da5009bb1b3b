// Placeholder shell until the real title bar, sidebar and views land.
export function AppShell() {
  return (
    <div class="flex h-full flex-col bg-bg text-fg">
      <main class="p-6">KorvexLine</main>
    </div>
  );
}
