// Both origins are set when the page is built; the deployment supplies them.
export const gatewayBaseUrl: string =
  import.meta.env.VITE_KORVEX_GATEWAY_URL || 'https://gateway.korvexline.example';

export const websiteUrl: string = import.meta.env.VITE_KORVEX_WEBSITE || 'https://korvexline.example';
