/**
 * The place under the title bar where a newer release is offered. Until the
 * update offer is built it shows nothing and takes no height.
 */
export function UpdateBanner() {
  return null;
}
