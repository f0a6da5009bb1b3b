import { Component, type ComponentChildren } from 'preact';

interface ErrorBoundaryProps {
  children: ComponentChildren;
}

interface ErrorBoundaryState {
  failure: string;
}

/**
 * Keeps a view's failure inside the view: a record the view cannot draw shows
 * a message in its place, and the title bar and sidebar keep working. The
 * shell gives it a new key per visit, so leaving the view clears the message.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failure: '' };

  static override getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    const detail = error instanceof Error ? error.message : String(error);
    return { failure: detail === '' ? 'This view could not be shown.' : `This view could not be shown: ${detail}` };
  }

  override render() {
    if (this.state.failure !== '') {
      return (
        <p role="alert" class="p-6 text-danger">
          {this.state.failure}
        </p>
      );
    }
    return this.props.children;
  }
}
