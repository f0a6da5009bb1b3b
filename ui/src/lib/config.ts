// Both origins are set when the page is built; the deployment supplies them.
// The build fills in the gateway (vite.config.ts), which its content policy names too.
export const gatewayBaseUrl: string = import.meta.env.VITE_KORVEX_GATEWAY_URL;

export const websiteUrl: string = import.meta.env.VITE_KORVEX_WEBSITE || 'https://korvexline.example';
