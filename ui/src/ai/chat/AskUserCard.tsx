// The model's question with its options as numbered buttons.
import type { AskQuestion } from "./askUser";

export interface AskUserCardProps {
  question: AskQuestion;
  onAnswer: (text: string) => void;
  onOwnWords: () => void;
}

export function AskUserCard({ question, onAnswer, onOwnWords }: AskUserCardProps) {
  return (
    <div className="space-y-2 rounded-md border border-border bg-muted/40 p-3 text-sm" data-testid="ask-user-card">
      <p className="font-medium">{question.question}</p>
      <div className="flex flex-col gap-1.5">
        {question.options.map((option, i) => (
          <button
            key={i}
            type="button"
            className="flex flex-col items-start rounded border border-border bg-background px-2 py-1 text-left hover:bg-muted"
            onClick={() => onAnswer(option.text)}
          >
            <span>
              <span className="mr-1.5 text-muted-foreground">{i + 1}</span>
              {option.label}
            </span>
            {option.detail && <small className="text-xs text-muted-foreground">{option.detail}</small>}
          </button>
        ))}
        <button type="button" className="rounded border border-dashed border-border px-2 py-1 text-left hover:bg-muted" onClick={onOwnWords}>
          <span className="mr-1.5 text-muted-foreground">{question.options.length + 1}</span>
          Answer in your own words
        </button>
      </div>
    </div>
  );
}
